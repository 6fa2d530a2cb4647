// Recovery of the highest row identifier in an existing log file.
//
// Only rows begin with a digit: the digits at the start of a line are its
// identifier. Line ends (CR or LF) set the at-line-start state; digits read
// in that state accumulate into one run, joining across line ends; the
// first other byte converts the run. A run still pending at the end of the
// file is dropped.
#ifndef EXIT_MODULE_ID_SCAN_H
#define EXIT_MODULE_ID_SCAN_H

#include <stddef.h>
#include <stdint.h>

namespace kestrow {

const size_t kMaxRunDigits = 126;
const uint32_t kLargestIdentifier = 4294967295u;

struct IdentifierScan {
    uint32_t last_identifier = 0;
    bool at_line_start = true;
    size_t run_length = 0;  // digits seen, stored or not
    char run[kMaxRunDigits] = {};
    bool any_byte = false;
    char last_byte = 0;
};

// How a file ends, as it matters to the next row appended to it. A file
// that does not end with a line feed (a row cut short by a crash or by a
// failed write) must have its last line ended before the next row, so that
// the row begins a line. A digit run still pending at the end must first be
// ended by a byte that is not a digit, or the next scan would join it to
// the next row's identifier.
struct FileTail {
    bool mid_line = false;
    bool digit_run_pending = false;
    // A lone CR ends a line for the scan, though not for the writer: what
    // follows it begins a line, and digits there start a run.
    bool after_carriage_return = false;
};

// Feeds the next bytes of the file, in order.
void scan_bytes(IdentifierScan &scan, const char *data, size_t size);

// How the bytes fed so far end.
FileTail tail_of(const IdentifierScan &scan);

// How a file that ended as `before` ends once `size` bytes are appended.
FileTail tail_after(FileTail before, const char *data, size_t size);

// A decimal digit run as a number; above 4294967295 it counts as 4294967295.
uint32_t run_value(const char *digits, size_t count);

// Reads the whole file behind `descriptor` in large raw blocks and returns
// the highest identifier found, never less than `last_identifier`, and in
// `*tail` (when given) how the file ends. A failed read ends the scan;
// `*read_whole` (when given) says whether it reached the end of the file.
// The descriptor's position is left where it was.
uint32_t scan_identifiers(int descriptor, uint32_t last_identifier, FileTail *tail = nullptr,
                          bool *read_whole = nullptr);

}  // namespace kestrow

#endif
