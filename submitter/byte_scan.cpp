/*
 * Finds the first byte in a range that is one of three given bytes or zero, serving the parser's
 * two searches. Built with SSE2, it tests sixteen bytes per step and finishes the remainder one
 * byte at a time; otherwise it tests byte by byte throughout.
 */
#include "submitter/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scan {

namespace {

// The three bytes, and the zero byte.
#if defined(__SSE2__)
const char *find_first_of(const char *from, const char *end, char a, char b, char c) {
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    const __m128i zero = _mm_setzero_si128();
    while (end - from >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb)),
                                   _mm_or_si128(_mm_cmpeq_epi8(bytes, vc), _mm_cmpeq_epi8(bytes, zero)));
        // Sets one bit per matching byte, and the lowest set bit is the earliest match. For
        // example, hits 0x0084 has bits 2 and 7, ctz yields 2, and the result is from + 2.
        int hits = _mm_movemask_epi8(hit);
        if (hits != 0)
            return from + __builtin_ctz(static_cast<unsigned>(hits));
        from += 16;
    }
    for (; from < end; ++from) {
        if (*from == a || *from == b || *from == c || *from == '\0')
            return from;
    }
    return nullptr;
}
#else
const char *find_first_of(const char *from, const char *end, char a, char b, char c) {
    for (; from < end; ++from) {
        if (*from == a || *from == b || *from == c || *from == '\0')
            return from;
    }
    return nullptr;
}
#endif

}  // namespace

const char *find_name_end(const char *from, const char *end) {
    return find_first_of(from, end, '\t', '\n', '\r');
}

const char *find_value_text_end(const char *from, const char *end) {
    // Repeating LF fills the third slot, so only LF, CR and zero match.
    return find_first_of(from, end, '\n', '\r', '\n');
}

}  // namespace scan
