#include "shared/text.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "shared/text_search.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#define TEXT_SSE2_PATH 1
#endif

// The vector search's attributes. x86_64 always has SSE2. On i686 the
// compiler targets processors without it, so the function is compiled for
// SSE2 on its own and only called after CPUID said yes; and since on 32-bit
// Windows a thread's entry or a host's call may come with the stack aligned
// to 4 bytes only, it realigns the stack itself where the compiler keeps a
// vector there (the field-line split does, with eight vector registers for
// its four loads and their comparisons: tests/pe_checks checks the binaries
// for aligned vector accesses to an unaligned stack).
#if defined(__i386__) && !defined(__SSE2__)
#define TEXT_SSE2_FUNCTION __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define TEXT_SSE2_FUNCTION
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

// The first of the `Wanted` bytes in [from, end), or nullptr, a byte at a
// time: the path every processor has, and the tail of the vector path.
template <char... Wanted>
const char *find_first_of_bytes(const char *from, const char *end) {
    for (; from < end; ++from) {
        if (((*from == Wanted) || ...))
            return from;
    }
    return nullptr;
}

#if defined(TEXT_SSE2_PATH)
// The same, sixteen bytes compared against all of them at once. Most bytes
// lie inside lines and values, so this loop is where a scan of a large log
// file and the parsing of the input spend their time.
template <char... Wanted>
TEXT_SSE2_FUNCTION const char *find_first_of_sse2(const char *from, const char *end) {
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Wanted)))), ...);
        const int hits = _mm_movemask_epi8(hit);
        if (hits != 0)
            return from + __builtin_ctz(static_cast<unsigned>(hits));
        from += 16;
    }
    return find_first_of_bytes<Wanted...>(from, end);
}

// The bytes among the sixteen at `at` that are any of `Wanted`, as 0xFF.
template <char... Wanted>
TEXT_SSE2_FUNCTION inline __m128i matches_block_sse2(const char *at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Wanted)))), ...);
    return hit;
}

// find_first_of_sse2 for searches that may go far, such as to the end of a
// row of a log file: after a first step of sixteen bytes, where a short
// search ends, 64 bytes a step, their comparisons joined into one test.
template <char... Wanted>
TEXT_SSE2_FUNCTION const char *find_first_of_sse2_far(const char *from, const char *end) {
    if (end - from >= 16) {
        const int hits = _mm_movemask_epi8(matches_block_sse2<Wanted...>(from));
        if (hits != 0)
            return from + __builtin_ctz(static_cast<unsigned>(hits));
        from += 16;
    }
    while (end - from >= 64) {
        const __m128i hits0 = matches_block_sse2<Wanted...>(from);
        const __m128i hits1 = matches_block_sse2<Wanted...>(from + 16);
        const __m128i hits2 = matches_block_sse2<Wanted...>(from + 32);
        const __m128i hits3 = matches_block_sse2<Wanted...>(from + 48);
        const __m128i any = _mm_or_si128(_mm_or_si128(hits0, hits1), _mm_or_si128(hits2, hits3));
        if (_mm_movemask_epi8(any) != 0) {
            const uint64_t at = uint64_t(uint32_t(_mm_movemask_epi8(hits0))) |
                                uint64_t(uint32_t(_mm_movemask_epi8(hits1))) << 16 |
                                uint64_t(uint32_t(_mm_movemask_epi8(hits2))) << 32 |
                                uint64_t(uint32_t(_mm_movemask_epi8(hits3))) << 48;
            return from + __builtin_ctzll(at);
        }
        from += 64;
    }
    return find_first_of_sse2<Wanted...>(from, end);
}

// The bytes among the sixteen that are any of `Wanted`, one bit each.
template <char... Wanted>
TEXT_SSE2_FUNCTION inline uint32_t matches_sse2(__m128i bytes) {
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Wanted)))), ...);
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
}

// The bytes among the 64 at `at` that are any of `Wanted`, one bit each.
template <char... Wanted>
TEXT_SSE2_FUNCTION inline uint64_t matches_sse2(const __m128i (&bytes)[4]) {
    return uint64_t(matches_sse2<Wanted...>(bytes[0])) | uint64_t(matches_sse2<Wanted...>(bytes[1])) << 16 |
           uint64_t(matches_sse2<Wanted...>(bytes[2])) << 32 | uint64_t(matches_sse2<Wanted...>(bytes[3])) << 48;
}

// A field line's two ends from one look at its first 64 bytes, which hold
// nearly every line whole: the name's end and, after a tab, the value
// text's end are the first of their bytes there, from one set of
// comparisons, with no jump on where in the window they lie. Lines that
// reach further go on with the searches above.
TEXT_SSE2_FUNCTION FieldLineEnds find_field_line_ends_sse2(const char *line, const char *end) {
    const char *name_end;
    if (end - line >= 64) {
        const __m128i bytes[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i *>(line)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 32)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 48))};
        const uint64_t tabs = matches_sse2<'\t'>(bytes);
        const uint64_t text_ends = matches_sse2<'\n', '\r', '\0'>(bytes);
        const uint64_t name_ends = tabs | text_ends;
        if (name_ends != 0) {
            const unsigned name = static_cast<unsigned>(__builtin_ctzll(name_ends));
            if ((tabs >> name & 1u) == 0)
                return {line + name, nullptr};
            // No text end lies before the tab, which is the first of them all.
            return {line + name, text_ends != 0 ? line + __builtin_ctzll(text_ends)
                                                : find_first_of_sse2<'\n', '\r', '\0'>(line + 64, end)};
        }
        name_end = find_first_of_sse2<'\t', '\n', '\r', '\0'>(line + 64, end);
    } else {
        name_end = find_first_of_sse2<'\t', '\n', '\r', '\0'>(line, end);
    }
    if (name_end == nullptr || *name_end != '\t')
        return {name_end, nullptr};
    return {name_end, find_first_of_sse2<'\n', '\r', '\0'>(name_end + 1, end)};
}

bool processor_has_sse2() {
#if defined(__x86_64__)
    return true;
#else
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
#endif
}
#else
bool processor_has_sse2() {
    return false;
}
#endif

const bool g_sse2_available = processor_has_sse2();

// Written at start and by a benchmark's set-up only; zero (bytes) until then.
SearchPath g_search_path = g_sse2_available ? SearchPath::sse2 : SearchPath::bytes;

template <char... Wanted>
inline const char *find_first_of(SearchPath path, const char *from, const char *end) {
#if defined(TEXT_SSE2_PATH)
    if (path == SearchPath::sse2)
        return find_first_of_sse2<Wanted...>(from, end);
#else
    (void)path;
#endif
    return find_first_of_bytes<Wanted...>(from, end);
}

template <char... Wanted>
inline const char *find_first_of_far(SearchPath path, const char *from, const char *end) {
#if defined(TEXT_SSE2_PATH)
    if (path == SearchPath::sse2)
        return find_first_of_sse2_far<Wanted...>(from, end);
#else
    (void)path;
#endif
    return find_first_of_bytes<Wanted...>(from, end);
}

FieldLineEnds find_field_line_ends_bytes(const char *line, const char *end) {
    const char *name_end = find_first_of_bytes<'\t', '\n', '\r', '\0'>(line, end);
    if (name_end == nullptr || *name_end != '\t')
        return {name_end, nullptr};
    return {name_end, find_first_of_bytes<'\n', '\r', '\0'>(name_end + 1, end)};
}

inline FieldLineEnds find_field_line_ends(SearchPath path, const char *line, const char *end) {
#if defined(TEXT_SSE2_PATH)
    if (path == SearchPath::sse2)
        return find_field_line_ends_sse2(line, end);
#else
    (void)path;
#endif
    return find_field_line_ends_bytes(line, end);
}

}  // namespace

bool sse2_available() {
    return g_sse2_available;
}

SearchPath search_path() {
    return g_search_path;
}

bool set_search_path(SearchPath path) {
    if (path == SearchPath::sse2 && !g_sse2_available)
        return false;
    g_search_path = path;
    return true;
}

const char *find_line_end_along(SearchPath path, const char *from, const char *end) {
    return find_first_of_far<'\n', '\r'>(path, from, end);
}

const char *find_name_end_along(SearchPath path, const char *from, const char *end) {
    return find_first_of<'\t', '\n', '\r', '\0'>(path, from, end);
}

const char *find_value_text_end_along(SearchPath path, const char *from, const char *end) {
    return find_first_of<'\n', '\r', '\0'>(path, from, end);
}

FieldLineEnds find_field_line_ends_along(SearchPath path, const char *line, const char *end) {
    return find_field_line_ends(path, line, end);
}

// The parser calls these for every field line: the path is chosen here,
// with the search itself inlined, not through the functions above.
const char *find_line_end(const char *from, const char *end) {
    return find_first_of_far<'\n', '\r'>(g_search_path, from, end);
}

const char *find_name_end(const char *from, const char *end) {
    return find_first_of<'\t', '\n', '\r', '\0'>(g_search_path, from, end);
}

const char *find_value_text_end(const char *from, const char *end) {
    return find_first_of<'\n', '\r', '\0'>(g_search_path, from, end);
}

FieldLineEnds find_field_line_ends(const char *line, const char *end) {
    return find_field_line_ends(g_search_path, line, end);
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
