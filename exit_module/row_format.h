// The log file's format as bytes: the header and rows of 48 tab-separated
// columns, made from one table of the columns and formatted into a caller's
// buffer by pure functions (no file, no system call), exactly as the file
// receives them: each line feed of the format is written as the buffer's
// line end (CR LF on Windows, LF elsewhere), so the buffer reaches the file
// in one write, unchanged.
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

// What a column holds, which tells how its field is written.
enum class ColumnKind {
    identifier,    // the row's identifier, "%08lu"; reads no field
    time,          // "%d" of the message's time, the call's time standing in for 0
    number,        // "%d" of an int32_t
    number_again,  // the same, mostly equal to the number before it (taken again)
    character,     // the byte itself; a line feed as the line end
    held,          // a text held in the record's field, up to its zero byte
    text,          // a text that the record refers to (absent: empty)
};

enum class ColumnRecord { none, message, action };

// One column of the row: its name (the header's, and the field's it reads
// where it reads one), whether the header line names it, and where its
// field lies.
struct Column {
    const char *name;
    bool in_header;
    ColumnKind kind;
    ColumnRecord record;
    size_t offset;  // of the field in its record
    size_t width;   // of the field, in bytes
};

#define KESTROW_MESSAGE_COLUMN(field, kind)                                                                            \
    {                                                                                                                  \
#field, true, ColumnKind::kind, ColumnRecord::message, offsetof(OrlEvtMessage, field),                         \
            sizeof(OrlEvtMessage::field)                                                                               \
    }
#define KESTROW_ACTION_COLUMN(field, kind, in_header)                                                                  \
    {                                                                                                                  \
#field, in_header, ColumnKind::kind, ColumnRecord::action, offsetof(OrlEvtAction, field),                      \
            sizeof(OrlEvtAction::field)                                                                                \
    }

// The row's columns in their order: the one list from which the header
// line, the row and the room a row needs are made. The action's short text
// (column 41) has no name in the header, which readers of the file expect.
constexpr Column kColumns[] = {
    {"UniqueInternalID", true, ColumnKind::identifier, ColumnRecord::none, 0, 0},
    KESTROW_MESSAGE_COLUMN(evtm_time, time),
    KESTROW_MESSAGE_COLUMN(evtm_msgnum, number),
    KESTROW_MESSAGE_COLUMN(evtm_color, number),
    KESTROW_MESSAGE_COLUMN(evtm_attrib, number),
    KESTROW_MESSAGE_COLUMN(evtm_token, number),
    KESTROW_MESSAGE_COLUMN(evtm_flags, number),
    KESTROW_MESSAGE_COLUMN(evtm_type, number),
    KESTROW_MESSAGE_COLUMN(evtm_severity, held),
    KESTROW_MESSAGE_COLUMN(evtm_text, text),
    KESTROW_MESSAGE_COLUMN(evtm_node, text),
    KESTROW_MESSAGE_COLUMN(evtm_user, text),
    KESTROW_MESSAGE_COLUMN(evtm_category, text),
    KESTROW_MESSAGE_COLUMN(evtm_source, text),
    KESTROW_MESSAGE_COLUMN(evtm_station, text),
    KESTROW_MESSAGE_COLUMN(evtm_workload, text),
    KESTROW_MESSAGE_COLUMN(evtm_pinfo, text),
    KESTROW_MESSAGE_COLUMN(evtm_bindata, text),
    KESTROW_MESSAGE_COLUMN(evtm_device, text),
    KESTROW_MESSAGE_COLUMN(evtm_udata, text),
    KESTROW_MESSAGE_COLUMN(evtm_tag, text),
    KESTROW_ACTION_COLUMN(evtact_token, number, true),
    KESTROW_ACTION_COLUMN(evtact_seqno, number, true),
    KESTROW_ACTION_COLUMN(evtact_cr_ti, number, true),
    KESTROW_ACTION_COLUMN(evtact_up_ti, number_again, true),
    KESTROW_ACTION_COLUMN(evtact_node, text, true),
    KESTROW_ACTION_COLUMN(evtact_user, text, true),
    KESTROW_ACTION_COLUMN(evtact_cr_id, text, true),
    KESTROW_ACTION_COLUMN(evtact_up_id, text, true),
    KESTROW_ACTION_COLUMN(evtact_cond_rc, number, true),
    KESTROW_ACTION_COLUMN(evtact_color, number, true),
    KESTROW_ACTION_COLUMN(evtact_attrib, number, true),
    KESTROW_ACTION_COLUMN(evtact_flags, number, true),
    KESTROW_ACTION_COLUMN(evtact_keyword, held, true),
    KESTROW_ACTION_COLUMN(evtact_severity, held, true),
    KESTROW_ACTION_COLUMN(evtact_quiet, character, true),
    KESTROW_ACTION_COLUMN(evtact_audit, character, true),
    KESTROW_ACTION_COLUMN(evtact_simul, character, true),
    KESTROW_ACTION_COLUMN(evtact_status, character, true),
    KESTROW_ACTION_COLUMN(evtact_cond_op, character, true),
    KESTROW_ACTION_COLUMN(evtact_short_text, held, false),
    KESTROW_ACTION_COLUMN(evtact_dest_node, text, true),
    KESTROW_ACTION_COLUMN(evtact_station, text, true),
    KESTROW_ACTION_COLUMN(evtact_text, text, true),
    KESTROW_ACTION_COLUMN(evtact_category, text, true),
    KESTROW_ACTION_COLUMN(evtact_source, text, true),
    KESTROW_ACTION_COLUMN(evtact_runid, text, true),
    KESTROW_ACTION_COLUMN(evtact_runpw, text, true),
};
#undef KESTROW_MESSAGE_COLUMN
#undef KESTROW_ACTION_COLUMN

constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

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
