#include "exit_module/id_scan.h"

#include <string.h>

#include <memory>
#include <new>

#include "platform/logfile.h"
#include "shared/text.h"

namespace kestrow {

namespace {

const size_t kScanBlockSize = 1 << 20;
const size_t kSmallBlockSize = 4096;

// The value of eight decimal digits, combined in pairs, fours and eights
// within one 64-bit word instead of one digit after the other.
// The first digit lands in the lowest byte: little-endian, as on every
// platform that the module is built for.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "eight_digits_value reads the digits as a little-endian word"
#endif
uint64_t eight_digits_value(const char *digits) {
    uint64_t word;
    memcpy(&word, digits, sizeof word);
    word -= 0x3030303030303030ull;
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFull;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFull;
    return (word * 10000 + (word >> 32)) & 0xFFFFFFFFull;
}

void convert_run(IdentifierScan &scan) {
    if (scan.run_length == 0)
        return;
    size_t stored = scan.run_length < kMaxRunDigits ? scan.run_length : kMaxRunDigits;
    uint32_t value = run_value(scan.run, stored);
    if (value > scan.last_identifier)
        scan.last_identifier = value;
    scan.run_length = 0;
}

// The common line: a row that begins with exactly eight digits and a byte
// that is neither a digit nor a line end. Taken as a whole straight from
// the block, with the same outcome as byte by byte: the run converted, the
// line's first byte seen. False (nothing taken) for any other line.
bool takes_eight_digit_identifier(IdentifierScan &scan, const char *&p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    const uint64_t kEach = 0x0101010101010101ull;
    // A byte below '0' borrows in the first term, one above '9' carries into
    // the high bit in the second.
    bool all_digits = (((word - kEach * '0') | (word + kEach * (0x7F - '9'))) & (kEach * 0x80)) == 0;
    if (!all_digits || text::is_digit(p[8]) || text::is_line_end(p[8]))
        return false;
    uint32_t value = static_cast<uint32_t>(eight_digits_value(p));
    if (value > scan.last_identifier)
        scan.last_identifier = value;
    scan.at_line_start = false;
    p += 9;
    return true;
}

}  // namespace

uint32_t run_value(const char *digits, size_t count) {
    uint64_t value = 0;
    size_t i = 0;
    // Identifiers are written with eight digits: those are taken at once.
    for (; i + 8 <= count; i += 8) {
        value = value * 100000000u + eight_digits_value(digits + i);
        if (value > kLargestIdentifier)
            return kLargestIdentifier;
    }
    for (; i < count; ++i) {
        value = value * 10 + static_cast<uint64_t>(digits[i] - '0');
        if (value > kLargestIdentifier)
            return kLargestIdentifier;
    }
    return static_cast<uint32_t>(value);
}

void scan_bytes(IdentifierScan &scan, const char *data, size_t size) {
    if (size == 0)
        return;
    scan.any_byte = true;
    scan.last_byte = data[size - 1];
    const char *p = data;
    const char *end = data + size;
    while (p < end) {
        if (!scan.at_line_start) {
            p = text::find_line_end(p, end);
            if (p == nullptr)
                return;
            scan.at_line_start = true;
            ++p;
            continue;
        }
        if (scan.run_length == 0 && end - p > 8 && takes_eight_digit_identifier(scan, p))
            continue;
        char c = *p++;
        if (text::is_line_end(c))
            continue;
        if (text::is_digit(c)) {
            if (scan.run_length < kMaxRunDigits)
                scan.run[scan.run_length] = c;
            ++scan.run_length;
            continue;
        }
        scan.at_line_start = false;
        convert_run(scan);
    }
}

FileTail tail_of(const IdentifierScan &scan) {
    FileTail tail;
    tail.mid_line = scan.any_byte && scan.last_byte != '\n';
    tail.digit_run_pending = scan.at_line_start && scan.run_length != 0;
    tail.after_carriage_return = scan.any_byte && scan.last_byte == '\r';
    return tail;
}

FileTail tail_after(FileTail before, const char *data, size_t size) {
    IdentifierScan scan;
    scan.at_line_start = !before.mid_line || before.digit_run_pending || before.after_carriage_return;
    scan.run_length = before.digit_run_pending ? 1 : 0;
    scan.run[0] = '0';
    scan.any_byte = before.mid_line;
    scan.last_byte = before.after_carriage_return ? '\r' : before.mid_line ? '0' : '\n';
    scan_bytes(scan, data, size);
    return tail_of(scan);
}

uint32_t scan_identifiers(int descriptor, uint32_t last_identifier, FileTail *tail, bool *read_whole) {
    IdentifierScan scan;
    scan.last_identifier = last_identifier;
    // Without memory for a large block the scan still runs, just slower.
    char small_block[kSmallBlockSize];
    std::unique_ptr<char[]> large_block(new (std::nothrow) char[kScanBlockSize]);
    char *block = large_block ? large_block.get() : small_block;
    size_t block_size = large_block ? kScanBlockSize : kSmallBlockSize;
    uint64_t offset = 0;
    for (;;) {
        long got = platform::logfile_read_at(descriptor, offset, block, block_size);
        if (got <= 0) {
            if (read_whole != nullptr)
                *read_whole = got == 0;
            break;
        }
        scan_bytes(scan, block, static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
    }
    if (tail != nullptr)
        *tail = tail_of(scan);
    return scan.last_identifier;
}

}  // namespace kestrow
