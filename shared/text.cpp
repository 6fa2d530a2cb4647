#include "shared/text.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <utility>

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

// The address sanitizer checks every byte a load touches: under it the
// column copy measures a text by strlen instead of by blocks that may reach
// past its zero byte (harmlessly, within the page).
#if defined(__SANITIZE_ADDRESS__)
#define TEXT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXT_ADDRESS_SANITIZER 1
#endif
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

const uint64_t kEachByte = 0x0101010101010101ull;
const uint64_t kEachHighBit = 0x8080808080808080ull;

// Nonzero when one of the eight bytes of `word` is below 14 (the bytes
// that become spaces are); zero for most words of a text.
inline uint64_t may_hold_control_byte(uint64_t word) {
    return (word - kEachByte * 14) & ~word & kEachHighBit;
}

inline void store_cleaned_word(char *to, const char *from) {
    uint64_t word;
    memcpy(&word, from, sizeof word);
    memcpy(to, &word, sizeof word);
    if (may_hold_control_byte(word) != 0) {
        for (int j = 0; j < 8; ++j)
            to[j] = cleaned(to[j]);
    }
}

// Writes `count` bytes of `text`, cleaned, at `out`, eight at a time: the
// last word overlaps the one before it rather than reading beyond the end.
// The path of every processor.
inline void put_text_words(char *out, const char *text, size_t count) {
    if (count < 8) {
        for (size_t i = 0; i < count; ++i)
            out[i] = cleaned(text[i]);
        return;
    }
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        store_cleaned_word(out + i, text + i);
    if (i != count)
        store_cleaned_word(out + count - 8, text + count - 8);
}

// One column at `out`, which moves past it. False, and `*length` the
// text's, when it does not fit before `end`.
inline bool put_column_bytes(char *&out, char *end, const char *text, size_t *length) {
    *length = text == nullptr ? 0 : strlen(text);
    if (static_cast<ptrdiff_t>(*length) > end - out - 1)
        return false;
    *out++ = '\t';
    put_text_words(out, text, *length);
    out += *length;
    return true;
}

template <size_t... K>
ColumnsPut put_text_columns_bytes(char *out, char *end, const char *const *texts, std::index_sequence<K...>) {
    size_t length = 0;
    size_t stopped = sizeof...(K);
    (void)((put_column_bytes(out, end, texts[K], &length) || (stopped = K, false)) && ...);
    return {out, stopped, length};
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
            const uint64_t at =
                uint64_t(uint32_t(_mm_movemask_epi8(hits0))) | uint64_t(uint32_t(_mm_movemask_epi8(hits1))) << 16 |
                uint64_t(uint32_t(_mm_movemask_epi8(hits2))) << 32 | uint64_t(uint32_t(_mm_movemask_epi8(hits3))) << 48;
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

// The sixteen bytes with each of CR, LF, tab, backspace and form feed
// replaced by a space: those are the bytes 8 to 13 but 11. Texts seldom
// hold a byte below 14, so one comparison tells most blocks to go as they
// are. `Held` names the bytes that hold text, one bit each.
TEXT_SSE2_FUNCTION inline int below_fourteen_mask(__m128i bytes) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(13)), bytes));
}

TEXT_SSE2_FUNCTION inline __m128i spaces_for_controls(__m128i bytes) {
    const __m128i from_eight = _mm_sub_epi8(bytes, _mm_set1_epi8(8));
    const __m128i in_eight_to_thirteen =
        _mm_cmpeq_epi8(_mm_subs_epu8(from_eight, _mm_set1_epi8(5)), _mm_setzero_si128());
    const __m128i vertical_tab = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(11));
    const __m128i to_space = _mm_andnot_si128(vertical_tab, in_eight_to_thirteen);
    return _mm_or_si128(_mm_andnot_si128(to_space, bytes), _mm_and_si128(to_space, _mm_set1_epi8(' ')));
}

template <int Held = 0xFFFF>
TEXT_SSE2_FUNCTION inline __m128i cleaned_block(__m128i bytes) {
    if (__builtin_expect((below_fourteen_mask(bytes) & Held) == 0, 1))
        return bytes;
    return spaces_for_controls(bytes);
}

TEXT_SSE2_FUNCTION inline __m128i load_four(const char *from) {
    int32_t word;
    memcpy(&word, from, sizeof word);
    return _mm_cvtsi32_si128(word);
}

TEXT_SSE2_FUNCTION inline void store_four(char *to, __m128i bytes) {
    int32_t word = _mm_cvtsi128_si32(bytes);
    memcpy(to, &word, sizeof word);
}

// put_text_words sixteen bytes at a time; below sixteen, two overlapping
// pieces of eight or four bytes, cleaned together. Every load lies within
// the text.
TEXT_SSE2_FUNCTION __attribute__((always_inline)) inline void put_text_sse2(char *out, const char *text, size_t count) {
    if (count >= 16) {
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), cleaned_block(bytes));
        }
        if (i != count) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + count - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + count - 16), cleaned_block(bytes));
        }
    } else if (count >= 8) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text));
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + count - 8));
        const __m128i both = cleaned_block(_mm_unpacklo_epi64(first, last));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), both);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + count - 8), _mm_unpackhi_epi64(both, both));
    } else if (count >= 4) {
        const __m128i both = cleaned_block<0xFF>(_mm_unpacklo_epi32(load_four(text), load_four(text + count - 4)));
        store_four(out, both);
        store_four(out + count - 4, _mm_srli_si128(both, 4));
    } else if (count != 0) {
        // The first, the middle and the last byte: all of one to three.
        out[0] = cleaned(text[0]);
        out[count / 2] = cleaned(text[count / 2]);
        out[count - 1] = cleaned(text[count - 1]);
    }
}

#if defined(TEXT_ADDRESS_SANITIZER)
TEXT_SSE2_FUNCTION __attribute__((always_inline)) inline size_t measure_and_put_sse2(char *, const char *text,
                                                                                     ptrdiff_t, size_t *copied) {
    *copied = 0;
    return strlen(text);
}
#else
// A text's length, sixteen bytes a step: most texts are short, where a call
// to strlen costs more than its search, and the Windows C runtime that the
// module gets may go a byte at a time (Wine's does). The loads are aligned:
// the first one starts before the text, the last may end after its zero
// byte, but an aligned block never reaches into another page.
TEXT_SSE2_FUNCTION __attribute__((always_inline)) inline size_t text_length_sse2(const char *text) {
    const uintptr_t misalignment = reinterpret_cast<uintptr_t>(text) & 15;
    const char *block = text - misalignment;
    const __m128i zero = _mm_setzero_si128();
    unsigned zeros = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(block)), zero)));
    zeros >>= misalignment;
    if (zeros != 0)
        return static_cast<size_t>(__builtin_ctz(zeros));
    for (;;) {
        block += 16;
        zeros = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(block)), zero)));
        if (zeros != 0)
            return static_cast<size_t>(block - text) + static_cast<size_t>(__builtin_ctz(zeros));
    }
}

// Measures and copies a text in one pass, sixteen bytes a step: the test
// for a byte below fourteen that tells a block to go as it is also finds
// the zero byte, so most blocks cost one comparison for both. Whole blocks
// are stored, the bytes after the zero byte too, while they fit in the
// `room` bytes at `out`. An unaligned load may read past the zero byte,
// never into the next page: near a page's end, or out of room, the rest is
// measured by text_length_sse2 and left to the caller. Returns the text's
// length; `*copied` tells how much of it is at `out`.
TEXT_SSE2_FUNCTION __attribute__((always_inline)) inline size_t measure_and_put_sse2(char *out, const char *text,
                                                                                     ptrdiff_t room, size_t *copied) {
    // The blocks stop at whichever comes first, the end of the room or of
    // the text's page, so that one comparison a block checks both.
    const ptrdiff_t to_page_end = static_cast<ptrdiff_t>(4096 - (reinterpret_cast<uintptr_t>(text) & 4095));
    const ptrdiff_t end = room < to_page_end ? room : to_page_end;
    size_t i = 0;
    while (static_cast<ptrdiff_t>(i + 16) <= end) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        if (__builtin_expect(below_fourteen_mask(bytes) == 0, 1)) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
            i += 16;
            continue;
        }
        // The block of the zero byte: the zero is below fourteen too, and
        // only the bytes before it count (all sixteen without a zero).
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        const unsigned before_zero = (zeros & (0u - zeros)) - 1;
        if ((static_cast<unsigned>(below_fourteen_mask(bytes)) & before_zero) != 0)
            bytes = spaces_for_controls(bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
        if (zeros != 0) {
            i += static_cast<size_t>(__builtin_ctz(zeros));
            *copied = i;
            return i;
        }
        i += 16;
    }
    *copied = i;
    return i + text_length_sse2(text + i);
}
#endif

// put_column_bytes with SSE2: the text is measured and copied in one pass
// where it can be.
TEXT_SSE2_FUNCTION __attribute__((always_inline)) inline bool put_column_sse2(char *&out, char *end, const char *text,
                                                                              size_t *length) {
    size_t copied = 0;
    *length = text == nullptr ? 0 : measure_and_put_sse2(out + 1, text, end - out - 1, &copied);
    if (static_cast<ptrdiff_t>(*length) > end - out - 1)
        return false;
    *out++ = '\t';
    if (*length != copied)
        put_text_sse2(out + copied, text + copied, *length - copied);
    out += *length;
    return true;
}

template <size_t... K>
TEXT_SSE2_FUNCTION ColumnsPut put_text_columns_sse2(char *out, char *end, const char *const *texts,
                                                    std::index_sequence<K...>) {
    size_t length = 0;
    size_t stopped = sizeof...(K);
    (void)((put_column_sse2(out, end, texts[K], &length) || (stopped = K, false)) && ...);
    return {out, stopped, length};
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

template <size_t Count>
inline ColumnsPut put_text_columns(SearchPath path, char *out, char *end, const char *const *texts) {
#if defined(TEXT_SSE2_PATH)
    if (path == SearchPath::sse2)
        return put_text_columns_sse2(out, end, texts, std::make_index_sequence<Count>());
#else
    (void)path;
#endif
    return put_text_columns_bytes(out, end, texts, std::make_index_sequence<Count>());
}

inline ColumnsPut put_text_columns(SearchPath path, char *out, char *end, const char *const *texts, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ColumnsPut put = put_text_columns<1>(path, out, end, texts + i);
        if (put.stopped == 0)
            return {put.out, i, put.stopped_length};
        out = put.out;
    }
    return {out, count, 0};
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

ColumnsPut put_text_columns_along(SearchPath path, char *out, char *end, const char *const *texts, size_t count) {
    return put_text_columns(path, out, end, texts, count);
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

ColumnsPut put_text_columns(char *out, char *end, const char *const *texts, size_t count) {
    return put_text_columns(g_search_path, out, end, texts, count);
}

template <size_t Count>
ColumnsPut put_text_columns(char *out, char *end, const char *const *texts) {
    return put_text_columns<Count>(g_search_path, out, end, texts);
}

// The counts that a row's runs of text columns take (and a few more).
template ColumnsPut put_text_columns<1>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<2>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<3>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<4>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<5>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<6>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<7>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<8>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<9>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<10>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<11>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<12>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<13>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<14>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<15>(char *, char *, const char *const *);
template ColumnsPut put_text_columns<16>(char *, char *, const char *const *);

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
