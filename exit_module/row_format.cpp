#include "exit_module/row_format.h"

#include <string.h>

#include <new>

#include "shared/text_search.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define ROW_SSE2_PATH 1
#endif

// x86_64 always has SSE2, and its text copy is inlined. The i686 build
// targets processors without it: there the copy is a function of its own,
// compiled for SSE2 and called only after CPUID said yes (text.h's choice),
// realigning the stack since a host's call may come with it aligned to 4
// bytes only.
#if defined(__i386__) && !defined(__SSE2__)
#define ROW_SSE2_INLINE __attribute__((target("sse2")))
#define ROW_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer, noinline))
#define ROW_SSE2_CHOSEN_AT_START 1
#else
#define ROW_SSE2_INLINE
#define ROW_SSE2_ENTRY inline __attribute__((always_inline))
#endif
#define ROW_ALWAYS_INLINE __attribute__((always_inline))
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROW_ADDRESS_SANITIZER 1
#endif
#endif

namespace kestrow {

namespace {

// Header lines without their line ends; the column-header line is the last.
const char *const kHeaderLines[] = {
    "# kestrow.dll generated file",
    "# written by the Kestrow exit module; one row per action of the event manager",
    "# fields are delimited with TABS, all tabs are removed within messages.",
    "# UniqueInternalID\tevtm_time\tevtm_msgnum\tevtm_color\tevtm_attrib\tevtm_token\tevtm_flags\tevtm_type"
    "\tevtm_severity\tevtm_text\tevtm_node\tevtm_user\tevtm_category\tevtm_source\tevtm_station\tevtm_workload"
    "\tevtm_pinfo\tevtm_bindata\tevtm_device\tevtm_udata\tevtm_tag"
    "\tevtact_token\tevtact_seqno\tevtact_cr_ti\tevtact_up_ti\tevtact_node\tevtact_user\tevtact_cr_id"
    "\tevtact_up_id\tevtact_cond_rc\tevtact_color\tevtact_attrib\tevtact_flags\tevtact_keyword\tevtact_severity"
    "\tevtact_quiet\tevtact_audit\tevtact_simul\tevtact_status\tevtact_cond_op\tevtact_dest_node\tevtact_station"
    "\tevtact_text\tevtact_category\tevtact_source\tevtact_runid\tevtact_runpw",
};

const size_t kLongestLineEnd = 16;

// The row's fixed part at its largest: 17 numbers of up to 11 bytes, 47
// tabs, the held texts (16 + 4 + 4 + 3), six line ends (the five single
// characters and the closing one). On top, the slack that the copies below
// may write past their last byte: they store whole words and blocks, and
// the next column or the next row overwrites what lies beyond.
const size_t kRowSlack = 16;
const size_t kRowFixedRoom = 17 * 11 + 47 + 27 + 6 * kLongestLineEnd + kRowSlack;

// Carriage return, line feed, tab, backspace and form feed: bits 13, 10, 9,
// 8 and 12.
const unsigned kBecomesSpaceMask = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 13);

inline char sanitised(char c) {
    unsigned byte = static_cast<unsigned char>(c);
    return byte <= 13 && ((kBecomesSpaceMask >> byte) & 1u) != 0 ? ' ' : c;
}

const uint64_t kEachByte = 0x0101010101010101ull;
const uint64_t kEachHighBit = 0x8080808080808080ull;

inline uint64_t load_word(const char *from) {
    uint64_t word;
    memcpy(&word, from, sizeof word);
    return word;
}

#if !defined(ROW_SSE2_PATH) || defined(ROW_SSE2_CHOSEN_AT_START)
// Nonzero when one of the eight bytes of `word` is below 14 (the bytes
// that may become spaces are); zero for most words of a text.
inline uint64_t may_hold_control_byte(uint64_t word) {
    return (word - kEachByte * 14) & ~word & kEachHighBit;
}

inline void store_sanitised_word(char *to, uint64_t word) {
    memcpy(to, &word, sizeof word);
    if (may_hold_control_byte(word) != 0) {
        for (int j = 0; j < 8; ++j)
            to[j] = sanitised(to[j]);
    }
}

// Writes `count` bytes of `text`, sanitised, at `out`; returns the end.
// Eight bytes at a time, all within the text: the last word overlaps the
// one before it rather than reading beyond the end. The path of every
// processor.
inline char *put_text_words(char *out, const char *text, size_t count) {
    if (count < 8) {
        for (size_t i = 0; i < count; ++i)
            out[i] = sanitised(text[i]);
        return out + count;
    }
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        store_sanitised_word(out + i, load_word(text + i));
    if (i != count)
        store_sanitised_word(out + count - 8, load_word(text + count - 8));
    return out + count;
}

#endif

#if defined(ROW_SSE2_PATH)
// One to three bytes: the first, the middle and the last, which between
// them are all of them.
inline void put_few_bytes(char *out, const char *text, size_t count) {
    out[0] = sanitised(text[0]);
    out[count / 2] = sanitised(text[count / 2]);
    out[count - 1] = sanitised(text[count - 1]);
}

// The sixteen bytes with each of CR, LF, tab, backspace and form feed
// replaced by a space: those are the bytes 8 to 13 but 11. Texts seldom
// hold a byte below 14, so one comparison tells most blocks to go as they
// are. `Held` names the bytes that hold text, one bit each.
ROW_SSE2_INLINE inline int below_fourteen_mask(__m128i bytes) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(13)), bytes));
}

ROW_SSE2_INLINE inline __m128i spaces_for_controls(__m128i bytes) {
    const __m128i from_eight = _mm_sub_epi8(bytes, _mm_set1_epi8(8));
    const __m128i in_eight_to_thirteen = _mm_cmpeq_epi8(_mm_subs_epu8(from_eight, _mm_set1_epi8(5)), _mm_setzero_si128());
    const __m128i vertical_tab = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(11));
    const __m128i to_space = _mm_andnot_si128(vertical_tab, in_eight_to_thirteen);
    return _mm_or_si128(_mm_andnot_si128(to_space, bytes), _mm_and_si128(to_space, _mm_set1_epi8(' ')));
}

template <int Held = 0xFFFF>
ROW_SSE2_INLINE inline __m128i sanitised_block(__m128i bytes) {
    if (__builtin_expect((below_fourteen_mask(bytes) & Held) == 0, 1))
        return bytes;
    return spaces_for_controls(bytes);
}

ROW_SSE2_INLINE inline __m128i load_four(const char *from) {
    int32_t word;
    memcpy(&word, from, sizeof word);
    return _mm_cvtsi32_si128(word);
}

ROW_SSE2_INLINE inline void store_four(char *to, __m128i bytes) {
    int32_t word = _mm_cvtsi128_si32(bytes);
    memcpy(to, &word, sizeof word);
}

// The same as put_text_words, sixteen bytes at a time; below sixteen, two
// overlapping pieces of eight or four bytes, sanitised together. Every
// load lies within the text.
ROW_SSE2_ENTRY char *put_text_sse2(char *out, const char *text, size_t count) {
    if (count >= 16) {
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), sanitised_block(bytes));
        }
        if (i != count) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + count - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + count - 16), sanitised_block(bytes));
        }
    } else if (count >= 8) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text));
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + count - 8));
        const __m128i both = sanitised_block(_mm_unpacklo_epi64(first, last));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), both);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + count - 8), _mm_unpackhi_epi64(both, both));
    } else if (count >= 4) {
        const __m128i both = sanitised_block<0xFF>(_mm_unpacklo_epi32(load_four(text), load_four(text + count - 4)));
        store_four(out, both);
        store_four(out + count - 4, _mm_srli_si128(both, 4));
    } else if (count != 0) {
        put_few_bytes(out, text, count);
    }
    return out + count;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(ROW_ADDRESS_SANITIZER)
#define ROW_OWN_TEXT_LENGTH 1
// A text's length, sixteen bytes a step, inlined: most texts are short,
// where a call to strlen costs more than its search, and the Windows C
// runtime that the module gets may go a byte at a time (Wine's does). The
// loads are aligned: the first one starts before the text, the last may
// end after its zero byte, but an aligned block never reaches into another
// page, so no load can fault. Under the address sanitizer, which checks
// every byte loaded, the texts are measured by strlen.
ROW_SSE2_ENTRY size_t text_length_sse2(const char *text) {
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
// are stored, the bytes after the zero byte too (the next column or the
// next row overwrites them), and only while they fit in the `room` bytes
// at `out`. A load is unaligned and so may read past the zero byte, never
// into the next page: near a page's end, or out of room, the rest is
// measured by text_length_sse2 and left to the caller. Returns the text's
// length; `*copied` tells how much of it is at `out`.
ROW_SSE2_ENTRY size_t put_text_sse2_measuring(char *out, const char *text, ptrdiff_t room, size_t *copied) {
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
#endif

#if defined(ROW_SSE2_PATH)
// A held text of a field of four or sixteen bytes, `length` of them its
// own: the whole field is loaded, sanitised and stored at once, the bytes
// after the text with it (the slack takes them), instead of a choice of
// pieces by the length.
template <size_t Width>
ROW_SSE2_ENTRY char *put_held_sse2(char *out, const char *field, size_t length) {
    static_assert(Width == 4 || Width == 16, "a field of four or sixteen bytes");
    if (Width == 4) {
        store_four(out, sanitised_block<0xF>(load_four(field)));
    } else {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(field));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), sanitised_block(bytes));
    }
    return out + length;
}
#endif

// Which copy the texts take: on i686 the path of text.h's searches, SSE2
// where CPUID said so at start.
struct TextCopy {
#if defined(ROW_SSE2_CHOSEN_AT_START)
    bool sse2 = text::search_path() == text::SearchPath::sse2;
#endif
    ROW_ALWAYS_INLINE char *put(char *out, const char *text, size_t count) const {
#if defined(ROW_SSE2_CHOSEN_AT_START)
        return sse2 ? put_text_sse2(out, text, count) : put_text_words(out, text, count);
#elif defined(ROW_SSE2_PATH)
        return put_text_sse2(out, text, count);
#else
        return put_text_words(out, text, count);
#endif
    }
    // The text's length, with its first `*copied` bytes at `out` already:
    // where the copy can measure as it goes, most often all of them, else
    // none.
    ROW_ALWAYS_INLINE size_t measure_and_put(char *out, const char *text, ptrdiff_t room, size_t *copied) const {
#if defined(ROW_OWN_TEXT_LENGTH) && defined(ROW_SSE2_CHOSEN_AT_START)
        if (sse2)
            return put_text_sse2_measuring(out, text, room, copied);
#elif defined(ROW_OWN_TEXT_LENGTH)
        return put_text_sse2_measuring(out, text, room, copied);
#endif
        (void)out;
        (void)room;
        *copied = 0;
        return length(text);
    }
    template <size_t Width>
    ROW_ALWAYS_INLINE char *put_held(char *out, const char *field, size_t length) const {
#if defined(ROW_SSE2_PATH)
        if (Width == 4 || Width == 16) {
#if defined(ROW_SSE2_CHOSEN_AT_START)
            if (sse2)
                return put_held_sse2<Width == 4 ? 4 : 16>(out, field, length);
#else
            return put_held_sse2<Width == 4 ? 4 : 16>(out, field, length);
#endif
        }
#endif
        return put(out, field, length);
    }
    ROW_ALWAYS_INLINE size_t length(const char *text) const {
#if defined(ROW_OWN_TEXT_LENGTH) && defined(ROW_SSE2_CHOSEN_AT_START)
        return sse2 ? text_length_sse2(text) : strlen(text);
#elif defined(ROW_OWN_TEXT_LENGTH)
        return text_length_sse2(text);
#else
        return strlen(text);
#endif
    }
};

// A held text's length: up to its first zero byte, at most the field. The
// fields of four and sixteen bytes are read as words, the zero byte found
// by its borrow (the lowest flagged byte is always the first zero byte).
template <size_t Width>
inline size_t held_length(const char *field) {
    if (Width == 4) {
        uint32_t word;
        memcpy(&word, field, sizeof word);
        uint32_t zeros = (word - 0x01010101u) & ~word & 0x80808080u;
        return zeros != 0 ? static_cast<size_t>(__builtin_ctz(zeros)) / 8 : 4;
    }
    size_t length = 0;
    for (; length + 8 <= Width; length += 8) {
        uint64_t word = load_word(field + length);
        uint64_t zeros = (word - kEachByte) & ~word & kEachHighBit;
        if (zeros != 0)
            return length + static_cast<size_t>(__builtin_ctzll(zeros)) / 8;
    }
    while (length < Width && field[length] != '\0')
        ++length;
    return length;
}

// The eight decimal digits of `value` (below 100,000,000) as values 0 to 9,
// the first digit in the lowest byte: split into halves of four digits,
// pairs and single digits inside one 64-bit word, each step one multiply
// by a reciprocal for all its parts at once.
inline uint64_t eight_digits(uint32_t value) {
    uint64_t x = (value / 10000) | static_cast<uint64_t>(value % 10000) << 32;  // two halves, each below 10,000
    uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;              // x / 100, exact below 10,000
    x = hundreds | (x - hundreds * 100) << 16;                                     // four pairs, each below 100
    uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;                    // x / 10, exact below 100
    return tens | (x - tens * 10) << 8;
}

const uint64_t kDigitZeros = kEachByte * '0';

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The one or two digits of `value` (below 100) at `out`: its pair, from
// the pair's second byte when it is one digit.
inline char *put_small(char *out, uint32_t value) {
    unsigned one_digit = value < 10 ? 1u : 0u;
    memcpy(out, kDigitPairs + value * 2 + one_digit, 2);
    return out + 2 - one_digit;
}

// The four decimal digits of `value` (below 10,000), as eight_digits does
// them, in a 32-bit word.
inline uint32_t four_digits(uint32_t value) {
    uint32_t hundreds = (value * 5243) >> 19;  // value / 100, exact below 10,000
    uint32_t x = hundreds | (value - hundreds * 100) << 16;
    uint32_t tens = ((x * 103) >> 10) & 0x000F000Fu;
    return tens | (x - tens * 10) << 8;
}

inline void store_word(char *to, uint64_t word) {
    memcpy(to, &word, sizeof word);
}

// The decimal digits of `value`, no leading zeros, at `out`. Whole words
// of eight digits are stored: the slack takes what lies beyond.
inline char *put_digits(char *out, uint32_t value) {
    if (value < 100)
        return put_small(out, value);
    if (value < 10000) {
        uint32_t digits = four_digits(value);
        unsigned leading_zeros = static_cast<unsigned>(__builtin_ctz(digits)) / 8;
        uint32_t word = (digits + 0x30303030u) >> (leading_zeros * 8);
        memcpy(out, &word, sizeof word);
        return out + 4 - leading_zeros;
    }
    if (value >= 100000000) {
        out = put_small(out, value / 100000000);  // 1 to 42
        store_word(out, eight_digits(value % 100000000) + kDigitZeros);
        return out + 8;
    }
    uint64_t digits = eight_digits(value);
    // The leading zero digits are the lowest zero bytes; value is not 0.
    unsigned leading_zeros = static_cast<unsigned>(__builtin_ctzll(digits)) / 8;
    store_word(out, (digits + kDigitZeros) >> (leading_zeros * 8));
    return out + 8 - leading_zeros;
}

// "%08lu": at least eight digits, zero-filled on the left.
inline char *put_identifier(char *out, uint32_t value) {
    if (value < 100000000) {
        store_word(out, eight_digits(value) + kDigitZeros);
        return out + 8;
    }
    return put_digits(out, value);
}

// "\t%d".
inline char *put_tab_integer(char *out, int32_t value) {
    *out++ = '\t';
    if (static_cast<uint32_t>(value) < 10) {  // the common flags and counts
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    return put_digits(out, magnitude);
}

// "\t%d" of `value` right after the column of `previous`, which begins at
// `previous_column`: an action's update time is mostly its creation time,
// whose bytes are then taken again. Sixteen bytes are moved (a column is
// at most twelve); the slack takes those beyond.
inline char *put_tab_integer_again(char *out, int32_t value, const char *previous_column, int32_t previous) {
    if (value != previous)
        return put_tab_integer(out, value);
    char column[16];
    memcpy(column, previous_column, sizeof column);
    memcpy(out, column, sizeof column);
    return out + (out - previous_column);
}

// A line end of one or two bytes (LF, CR LF) by its first and last byte,
// without a call for so few; others by memcpy.
inline char *put_line_end(char *out, const char *line_end, size_t line_end_size) {
    if (line_end_size - 1 < 2) {
        out[0] = line_end[0];
        out[line_end_size - 1] = line_end[line_end_size - 1];
    } else {
        memcpy(out, line_end, line_end_size);
    }
    return out + line_end_size;
}

// "\t%c": the byte itself; only a line feed becomes the line end, as the
// text mode of the file would store it.
inline char *put_tab_character(char *out, char c, const char *line_end, size_t line_end_size) {
    *out++ = '\t';
    if (c == '\n')
        return put_line_end(out, line_end, line_end_size);
    *out++ = c;
    return out;
}

// Makes room for `more` bytes after the first `used` ones, which are kept:
// `used` may reach beyond the buffer's size, over a row being made.
__attribute__((noinline)) bool grow(RowBuffer &buffer, size_t used, size_t more) {
    if (more > SIZE_MAX / 4 || used > SIZE_MAX / 4)
        return false;
    size_t wanted = used + more;
    size_t capacity = buffer.capacity < 4096 ? 4096 : buffer.capacity;
    while (capacity < wanted)
        capacity *= 2;
    std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
    if (!grown)
        return false;
    if (used != 0)
        memcpy(grown.get(), buffer.data.get(), used);
    buffer.data = std::move(grown);
    buffer.capacity = capacity;
    return true;
}

// "\t" and the text, sanitised; absent, the tab alone. Without memory the
// text is left out and `failed` set: the room for the fixed part still
// holds, so the row goes on to its end, to be dropped there. `out`,
// `limit` and `failed` are the caller's locals, so that they stay in
// registers while the bytes are written.
ROW_ALWAYS_INLINE inline char *put_tab_text(RowBuffer &buffer, char *out, char *&limit, bool &failed,
                                            TextCopy copy, const char *text) {
    *out++ = '\t';
    if (text == nullptr)
        return out;
    // Signed: the fixed part written since the last text may reach beyond
    // `limit`, never beyond the buffer.
    size_t copied;
    const size_t length = copy.measure_and_put(out, text, limit - out, &copied);
    if (__builtin_expect(copied == length, 1))
        return out + length;
    if (__builtin_expect(static_cast<ptrdiff_t>(length) > limit - out, 0)) {
        // Room for the text and the fixed part after it; the bytes so far,
        // those of the text copied included, move with the buffer.
        size_t used = static_cast<size_t>(out - buffer.data.get());
        if (!grow(buffer, used + copied, length - copied + kRowFixedRoom)) {
            failed = true;
            return out;
        }
        out = buffer.data.get() + used;
        limit = buffer.data.get() + buffer.capacity - kRowFixedRoom;
    }
    copy.put(out + copied, text + copied, length - copied);
    return out + length;
}

template <size_t Width>
ROW_ALWAYS_INLINE inline char *put_tab_held(char *out, TextCopy copy, const char (&field)[Width]) {
    *out++ = '\t';
    return copy.put_held<Width>(out, field, held_length<Width>(field));
}

}  // namespace

void clear(RowBuffer &buffer) {
    buffer.size = 0;
}

bool reserve_more(RowBuffer &buffer, size_t more) {
    if (more <= buffer.capacity - buffer.size)
        return true;
    if (more > SIZE_MAX / 2 - buffer.size)
        return false;
    return grow(buffer, buffer.size, more);
}

bool append_bytes(RowBuffer &buffer, const char *bytes, size_t count) {
    if (!reserve_more(buffer, count))
        return false;
    memcpy(buffer.data.get() + buffer.size, bytes, count);
    buffer.size += count;
    return true;
}

bool append_tail_mend(RowBuffer &buffer, const FileTail &tail) {
    if (!tail.mid_line && !tail.digit_run_pending)
        return true;
    size_t line_end_size = strlen(buffer.line_end);
    if (!reserve_more(buffer, 1 + line_end_size))
        return false;
    if (tail.digit_run_pending)
        append_bytes(buffer, "#", 1);
    append_bytes(buffer, buffer.line_end, line_end_size);
    return true;
}

bool append_header(RowBuffer &buffer) {
    size_t line_end_size = strlen(buffer.line_end);
    size_t total = 0;
    for (const char *line : kHeaderLines)
        total += strlen(line) + line_end_size;
    if (!reserve_more(buffer, total))
        return false;
    for (const char *line : kHeaderLines) {
        append_bytes(buffer, line, strlen(line));
        append_bytes(buffer, buffer.line_end, line_end_size);
    }
    return true;
}

bool append_column(RowBuffer &buffer, const char *text, size_t field_width) {
    size_t length = 0;
    if (text != nullptr) {
        if (field_width == SIZE_MAX) {
            length = strlen(text);
        } else {
            while (length < field_width && text[length] != '\0')
                ++length;
        }
    }
    if (length > SIZE_MAX / 4 || !reserve_more(buffer, length + 1 + kRowSlack))
        return false;
    char *out = buffer.data.get() + buffer.size;
    *out++ = '\t';
    out = TextCopy().put(out, text, length);
    buffer.size = static_cast<size_t>(out - buffer.data.get());
    return true;
}

bool append_row(RowBuffer &buffer, uint32_t identifier, const OrlEvtMessage &message, const OrlEvtAction &action,
                int32_t call_time) {
    const char *line_end = buffer.line_end;
    // Measured here, not by a call to strlen: it is one or two bytes, and
    // the search stops one past the longest that is taken.
    size_t line_end_size = 0;
    while (line_end_size <= kLongestLineEnd && line_end[line_end_size] != '\0')
        ++line_end_size;
    if (line_end_size > kLongestLineEnd)
        return false;
    // Room for the fixed part now, and for each text as it comes (strlen
    // tells its length while bringing it into the cache for its copy).
    if (!reserve_more(buffer, kRowFixedRoom))
        return false;
    const TextCopy copy;
    char *out = buffer.data.get() + buffer.size;
    char *limit = buffer.data.get() + buffer.capacity - kRowFixedRoom;
    bool failed = false;
    const char *const *message_texts = evtm_text_references(message);

    out = put_identifier(out, identifier);
    out = put_tab_integer(out, message.evtm_time != 0 ? message.evtm_time : call_time);
    out = put_tab_integer(out, message.evtm_msgnum);
    out = put_tab_integer(out, message.evtm_color);
    out = put_tab_integer(out, message.evtm_attrib);
    out = put_tab_integer(out, message.evtm_token);
    out = put_tab_integer(out, message.evtm_flags);
    out = put_tab_integer(out, message.evtm_type);
    out = put_tab_held(out, copy, message.evtm_severity);
    for (int t = 0; t < EVTM_TEXT_FIELDS; ++t)
        out = put_tab_text(buffer, out, limit, failed, copy, message_texts[t]);

    out = put_tab_integer(out, action.evtact_token);
    out = put_tab_integer(out, action.evtact_seqno);
    char *const creation_column = out;
    out = put_tab_integer(out, action.evtact_cr_ti);
    out = put_tab_integer_again(out, action.evtact_up_ti, creation_column, action.evtact_cr_ti);
    const char *const user_texts[] = {action.evtact_node, action.evtact_user, action.evtact_cr_id,
                                      action.evtact_up_id};
    for (const char *text : user_texts)
        out = put_tab_text(buffer, out, limit, failed, copy, text);

    out = put_tab_integer(out, action.evtact_cond_rc);
    out = put_tab_integer(out, action.evtact_color);
    out = put_tab_integer(out, action.evtact_attrib);
    out = put_tab_integer(out, action.evtact_flags);
    out = put_tab_held(out, copy, action.evtact_keyword);
    out = put_tab_held(out, copy, action.evtact_severity);
    out = put_tab_character(out, action.evtact_quiet, line_end, line_end_size);
    out = put_tab_character(out, action.evtact_audit, line_end, line_end_size);
    out = put_tab_character(out, action.evtact_simul, line_end, line_end_size);
    out = put_tab_character(out, action.evtact_status, line_end, line_end_size);
    out = put_tab_character(out, action.evtact_cond_op, line_end, line_end_size);
    out = put_tab_held(out, copy, action.evtact_short_text);

    const char *const target_texts[] = {action.evtact_dest_node, action.evtact_station, action.evtact_text,
                                        action.evtact_category,  action.evtact_source,  action.evtact_runid,
                                        action.evtact_runpw};
    for (const char *text : target_texts)
        out = put_tab_text(buffer, out, limit, failed, copy, text);
    out = put_line_end(out, line_end, line_end_size);
    if (failed)
        return false;
    buffer.size = static_cast<size_t>(out - buffer.data.get());
    return true;
}

size_t format_row(RowBuffer &buffer, uint32_t identifier, const OrlEvtMessage &message, const OrlEvtAction &action,
                  int32_t call_time) {
    clear(buffer);
    return append_row(buffer, identifier, message, action, call_time) ? buffer.size : 0;
}

size_t format_header(RowBuffer &buffer) {
    clear(buffer);
    return append_header(buffer) ? buffer.size : 0;
}

}  // namespace kestrow
