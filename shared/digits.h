// Decimal digits of 32-bit numbers written into a buffer, without a call
// and without a division per digit: the digits of a number come from one
// 64-bit word, each step one multiply by a reciprocal for all its parts.
// Whole words are stored: each writer may store up to seven bytes past the
// digits it returns the end of, which the caller's buffer must allow for.
#ifndef SHARED_DIGITS_H
#define SHARED_DIGITS_H

#include <stdint.h>
#include <string.h>

namespace digits {

// The longest a writer's digits get (a sign and ten digits), and the most
// it stores beyond them.
const size_t kLongestNumber = 11;
const size_t kStoredBeyond = 7;

// The eight decimal digits of `value` (below 100,000,000) as values 0 to 9,
// the first digit in the lowest byte: split into halves of four digits,
// then pairs, then single digits, inside one word.
inline uint64_t eight_digits(uint32_t value) {
    uint64_t x = (value / 10000) | static_cast<uint64_t>(value % 10000) << 32;  // two halves, each below 10,000
    uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;            // x / 100, exact below 10,000
    x = hundreds | (x - hundreds * 100) << 16;                                  // four pairs, each below 100
    uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;                  // x / 10, exact below 100
    return tens | (x - tens * 10) << 8;
}

// The four decimal digits of `value` (below 10,000), as eight_digits does
// them, in a 32-bit word.
inline uint32_t four_digits(uint32_t value) {
    uint32_t hundreds = (value * 5243) >> 19;  // value / 100, exact below 10,000
    uint32_t x = hundreds | (value - hundreds * 100) << 16;
    uint32_t tens = ((x * 103) >> 10) & 0x000F000Fu;
    return tens | (x - tens * 10) << 8;
}

const uint64_t kDigitZeros = 0x3030303030303030ull;

inline void store_word(char *to, uint64_t word) {
    memcpy(to, &word, sizeof word);
}

// The one or two digits of `value` (below 100): its pair, from the pair's
// second byte when it is one digit.
inline char *put_small(char *out, uint32_t value) {
    static const char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                 "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                 "8081828384858687888990919293949596979899";
    unsigned one_digit = value < 10 ? 1u : 0u;
    memcpy(out, kPairs + value * 2 + one_digit, 2);
    return out + 2 - one_digit;
}

// "%u": the digits of `value`, no leading zeros.
inline char *put_unsigned(char *out, uint32_t value) {
    if (value < 100)
        return put_small(out, value);
    if (value < 10000) {
        uint32_t four = four_digits(value);
        unsigned leading_zeros = static_cast<unsigned>(__builtin_ctz(four)) / 8;
        uint32_t word = (four + 0x30303030u) >> (leading_zeros * 8);
        memcpy(out, &word, sizeof word);
        return out + 4 - leading_zeros;
    }
    if (value >= 100000000) {
        out = put_small(out, value / 100000000);  // 1 to 42
        store_word(out, eight_digits(value % 100000000) + kDigitZeros);
        return out + 8;
    }
    uint64_t eight = eight_digits(value);
    // The leading zero digits are the lowest zero bytes; value is not 0.
    unsigned leading_zeros = static_cast<unsigned>(__builtin_ctzll(eight)) / 8;
    store_word(out, (eight + kDigitZeros) >> (leading_zeros * 8));
    return out + 8 - leading_zeros;
}

// "%08lu": at least eight digits, zero-filled on the left.
inline char *put_zero_filled_eight(char *out, uint32_t value) {
    if (value < 100000000) {
        store_word(out, eight_digits(value) + kDigitZeros);
        return out + 8;
    }
    return put_unsigned(out, value);
}

// "%d".
inline char *put_signed(char *out, int32_t value) {
    if (static_cast<uint32_t>(value) < 10) {  // the common flags and counts
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    return put_unsigned(out, magnitude);
}

}  // namespace digits

#endif
