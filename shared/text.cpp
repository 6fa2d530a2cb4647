#include "shared/text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {

std::string format(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, pattern, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        vsnprintf(&text[0], text.size() + 1, pattern, args);
    }
    va_end(args);
    return text;
}

namespace {

// The first of the `Wanted` bytes in [from, end), or nullptr: sixteen bytes
// compared against all of them at once where the processor allows. Most
// bytes lie inside lines and values, so this loop is where a scan of a
// large log file and the parsing of the input spend their time.
template <char... Wanted>
const char *find_first_of(const char *from, const char *end) {
#if defined(__SSE2__)
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i hit = (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Wanted)) | ...);
        const int hits = _mm_movemask_epi8(hit);
        if (hits != 0)
            return from + __builtin_ctz(static_cast<unsigned>(hits));
        from += 16;
    }
#endif
    for (; from < end; ++from) {
        if (((*from == Wanted) || ...))
            return from;
    }
    return nullptr;
}

}  // namespace

const char *find_line_end(const char *from, const char *end) {
    return find_first_of<'\n', '\r'>(from, end);
}

const char *find_name_end(const char *from, const char *end) {
    return find_first_of<'\t', '\n', '\r', '\0'>(from, end);
}

const char *find_value_text_end(const char *from, const char *end) {
    return find_first_of<'\n', '\r', '\0'>(from, end);
}

namespace {
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool equal_ignoring_ascii_case(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b))
            return false;
    }
    return *a == *b;
}

}  // namespace text
