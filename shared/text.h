// Small text operations that both deliverables use.
#ifndef SHARED_TEXT_H
#define SHARED_TEXT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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

// Whether a text's byte is written as a space in a column of a
// tab-delimited row: carriage return, line feed, tab, backspace and form
// feed (bits 13, 10, 9, 8 and 12).
inline bool becomes_space(char c) {
    const unsigned byte = static_cast<unsigned char>(c);
    return byte <= 13 && (((1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 13)) >> byte & 1u) != 0;
}

inline char cleaned(char c) {
    return becomes_space(c) ? ' ' : c;
}

// What put_text_columns wrote: `out` is the end of its columns; `stopped`
// the index of the first text left out for want of room (the count when
// none was), with its length, so that the caller can make room and go on.
struct ColumnsPut {
    char *out;
    size_t stopped;
    size_t stopped_length;
};

// Writes, for each of the `count` texts at `texts` (each up to its zero
// byte; nullptr: absent, empty), a tab and the text with each byte that
// becomes_space as a space, at `out`, while each column fits before `end`.
// Bytes between a column's end and `end` may be written too (whole blocks
// are stored; what comes next overwrites them), none at or beyond `end`.
// Sixteen bytes a step with SSE2, chosen as the searches above.
ColumnsPut put_text_columns(char *out, char *end, const char *const *texts, size_t count);

// The same for `Count` texts (1 to 16), with code of its own for each
// column: the columns of a row differ (one text mostly absent, another
// mostly long), and each column's branches learn its own.
template <size_t Count>
ColumnsPut put_text_columns(char *out, char *end, const char *const *texts);

// Stores the word of a held field at `at`, cleaned, at out + at. True
// when the text ends in it, `*end` then where. The lowest byte flagged
// below fourteen is a true one (a zero byte, or one that becomes a space);
// those above it may be false, and are sorted by the byte loop.
template <typename Word>
inline __attribute__((always_inline)) bool put_held_word(char *out, const char *field, size_t at, size_t *end) {
    const Word each_byte = static_cast<Word>(0x0101010101010101ull);
    const Word each_high_bit = static_cast<Word>(0x8080808080808080ull);
    Word word;
    memcpy(&word, field + at, sizeof word);
    memcpy(out + at, &word, sizeof word);
    const Word zeros = (word - each_byte) & ~word & each_high_bit;
    const Word below_fourteen = (word - each_byte * 14) & ~word & each_high_bit;
    const Word before_zero = zeros != 0 ? (zeros & (0 - zeros)) - 1 : static_cast<Word>(~Word(0));
    *end = zeros != 0 ? at + static_cast<size_t>(__builtin_ctzll(zeros)) / 8 : at + sizeof word;
    if ((below_fourteen & before_zero) != 0) {
        for (size_t i = at; i < *end; ++i)
            out[i] = cleaned(field[i]);
    }
    return zeros != 0;
}

// Writes a tab and the text held in the `width` bytes at `field` (up to its
// first zero byte, at most all of them), cleaned as above; returns the
// column's end. Whole words of the field are stored, within its 1 + `width`
// bytes at `out`. Inline, a word at a time, for the short fields of a
// record, whose width is then known.
inline __attribute__((always_inline)) char *put_held_column(char *out, const char *field, size_t width) {
    *out++ = '\t';
    size_t length = 0;
    size_t end = 0;
    for (; length + 8 <= width; length += 8) {
        if (put_held_word<uint64_t>(out, field, length, &end))
            return out + end;
    }
    if (length + 4 <= width) {
        if (put_held_word<uint32_t>(out, field, length, &end))
            return out + end;
        length += 4;
    }
    for (; length < width && field[length] != '\0'; ++length)
        out[length] = cleaned(field[length]);
    return out + length;
}

}  // namespace text

#endif
