// The log file's format as bytes: the header and rows of 48 tab-separated
// columns, formatted into a caller's buffer by pure functions (no file, no
// system call), exactly as the file receives them: each line feed of the
// format is written as the buffer's line end (CR LF on Windows, LF
// elsewhere), so the buffer reaches the file in one write, unchanged.
#ifndef EXIT_MODULE_ROW_FORMAT_H
#define EXIT_MODULE_ROW_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "exit_module/id_scan.h"
#include "platform/logfile.h"
#include "shared/evt_action.h"
#include "shared/evt_message.h"

namespace kestrow {

// The bytes of the next write. The module keeps one and reuses it, so that
// it grows to the largest row once instead of being allocated per row.
struct RowBuffer {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    size_t size = 0;
    // What each line feed of the format becomes in the file.
    const char *line_end = platform::kLogLineEnd;
};

// Empties the buffer, keeping its memory.
void clear(RowBuffer &buffer);

// Makes room for `more` bytes after the current ones. False without memory.
bool reserve_more(RowBuffer &buffer, size_t more);

// Appends raw bytes. False (buffer unchanged) without memory.
bool append_bytes(RowBuffer &buffer, const char *bytes, size_t count);

// Appends what ends a last line cut short, so that the next row begins a
// line: nothing for a whole file; a line end; "#" and a line end when the
// last line is a bare digit run. False (buffer unchanged) without memory.
bool append_tail_mend(RowBuffer &buffer, const FileTail &tail);

// Appends the four header lines. False (buffer unchanged) without memory.
bool append_header(RowBuffer &buffer);

// Appends one row with `identifier` and its line end; `call_time` stands in
// for a message time of 0. False (buffer unchanged) without memory.
bool append_row(RowBuffer &buffer, uint32_t identifier, const OrlEvtMessage &message, const OrlEvtAction &action,
                int32_t call_time);

// Appends a tab, then the text with CR, LF, tab, backspace and form feed
// written as spaces. Absent (nullptr): the tab alone. At most `field_width`
// bytes are read, for a text held in a record. False without memory.
bool append_column(RowBuffer &buffer, const char *text, size_t field_width = SIZE_MAX);

// The buffer holding exactly one row: its size, 0 without memory.
size_t format_row(RowBuffer &buffer, uint32_t identifier, const OrlEvtMessage &message, const OrlEvtAction &action,
                  int32_t call_time);

// The buffer holding exactly the header: its size, 0 without memory.
size_t format_header(RowBuffer &buffer);

}  // namespace kestrow

#endif
