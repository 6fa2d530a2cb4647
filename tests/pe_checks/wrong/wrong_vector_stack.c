/* A vector kept on the stack across a call. The i686 compiler takes a
 * 16-byte aligned stack for granted and compares against the kept vector
 * with an aligned access (pcmpeqb from the stack), which faults when a
 * thread's entry or a 32-bit host's call came with the stack aligned to 4
 * bytes only. Built with -DREALIGN the function realigns the stack first,
 * and the same access is safe. */
#include <emmintrin.h>

#if defined(REALIGN)
#define VECTOR_FUNCTION __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define VECTOR_FUNCTION __attribute__((target("sse2")))
#endif

__declspec(dllexport) void elsewhere(void) {}

__declspec(dllexport) VECTOR_FUNCTION int first_match(const char *a, const char *b, void (*between)(void)) {
    __m128i kept = _mm_loadu_si128((const __m128i *)a);
    between();
    return _mm_movemask_epi8(_mm_cmpeq_epi8(kept, _mm_loadu_si128((const __m128i *)b)));
}
