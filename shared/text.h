// Small text operations that both deliverables use.
#ifndef SHARED_TEXT_H
#define SHARED_TEXT_H

#include <string>

namespace text {

// printf-style formatting without a fixed-size buffer: any length fits.
std::string format(const char *pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

inline bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// The first line end (LF or CR) in [from, end), or nullptr. Fast enough to
// scan a large log file near the speed of the memory.
const char *find_line_end(const char *from, const char *end);

// The parser's two searches: the first tab, LF, CR or zero byte (the end of
// a field name), and the first LF, CR or zero byte (the end of a value's
// text), in [from, end); nullptr when there is none.
const char *find_name_end(const char *from, const char *end);
const char *find_value_text_end(const char *from, const char *end);

// Both of a field line's ends at once: `name_end` as find_name_end finds
// it, and when that is a tab, `text_end` as find_value_text_end finds it
// after the tab (otherwise nullptr).
struct FieldLineEnds {
    const char *name_end;
    const char *text_end;
};
FieldLineEnds find_field_line_ends(const char *line, const char *end);

// Equal, whole, with each of the letters A to Z equal to its lower-case
// form; every other byte must match exactly.
bool equal_ignoring_ascii_case(const char *a, const char *b);

}  // namespace text

#endif
