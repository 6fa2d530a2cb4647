// The identifier scan over any file content, fed in any pieces, against a
// plain model written line by line:
// - the file is cut into lines at every CR and every LF (two line ends in a
//   row make an empty line; the part after the last line end is a line too);
// - a line's leading decimal digits join a pending run;
// - a line in which some other byte follows those digits closes the run:
//   the run, if not empty, counts as an identifier (its first 126 digits, in
//   decimal, at most 4294967295), and the next run starts empty;
// - a line of digits only (an empty one too) leaves the run pending, so it
//   joins the next line's digits; a run still pending at the end is dropped.
// The result is the highest identifier counted, never below the start.
//
// The file's tail as the next append needs it: mid-line when the content is
// not empty and its last byte is not an LF; a digit run pending when the run
// above is still open at the end. Followed piece by piece from an empty file,
// as rows copied in blocks are, it must come out the same as over the whole.
//
// The same content in a file, scanned through its descriptor as the opening
// does, gives the same identifier and tail and leaves the position alone
// (checked for one input in four, chosen by the input's hash).
#include <stddef.h>
#include <stdint.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "exit_module/id_scan.h"
#include "fuzz/chunking.h"

namespace {

const size_t kStoredDigits = 126;
const uint64_t kLargest = 4294967295u;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

uint64_t model_run_value(const std::string &run) {
    std::string digits = run.substr(0, kStoredDigits);
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    digits.erase(0, first);
    if (digits.size() > 10)
        return kLargest;
    uint64_t value = std::stoull(digits);
    return value > kLargest ? kLargest : value;
}

std::vector<std::string> model_lines(const char *data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += data[i];
    }
    return lines;
}

struct ModelResult {
    uint32_t highest;
    bool mid_line;
    bool digit_run_pending;
};

ModelResult model_scan(const char *data, size_t size, uint32_t start) {
    uint64_t highest = start;
    std::string pending;
    for (const std::string &line : model_lines(data, size)) {
        size_t digits = 0;
        while (digits < line.size() && is_digit(line[digits]))
            ++digits;
        pending += line.substr(0, digits);
        if (digits == line.size())
            continue;
        if (!pending.empty() && model_run_value(pending) > highest)
            highest = model_run_value(pending);
        pending.clear();
    }
    return {static_cast<uint32_t>(highest), size != 0 && data[size - 1] != '\n', !pending.empty()};
}

struct ScanResult {
    uint32_t highest;
    kestrow::FileTail tail;          // of the scan over all pieces
    kestrow::FileTail chained_tail;  // followed from piece to piece
};

ScanResult scan_in_pieces(const uint8_t *data, size_t size, uint32_t start, fuzz::Cutting cutting) {
    kestrow::IdentifierScan scan;
    scan.last_identifier = start;
    kestrow::FileTail chained;
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t offset = 0;
    fuzz::PieceHolder holder(size);
    for (size_t piece : fuzz::piece_sizes(cutting, data, size)) {
        const char *held = holder.hold(bytes + offset, piece);
        kestrow::scan_bytes(scan, held, piece);
        chained = kestrow::tail_after(chained, held, piece);
        offset += piece;
    }
    return {scan.last_identifier, kestrow::tail_of(scan), chained};
}

bool same_tail(const kestrow::FileTail &tail, const ModelResult &model) {
    return tail.mid_line == model.mid_line && tail.digit_run_pending == model.digit_run_pending;
}

// One file in memory, rewritten for every input.
int content_file() {
    static int descriptor = memfd_create("kestrow.txt", 0);
    fuzz::check(descriptor >= 0, "no file in memory");
    return descriptor;
}

void check_file_scan(const char *bytes, size_t size, const ModelResult &expected) {
    int descriptor = content_file();
    const off_t position = 3;  // anywhere: the scan must leave it there
    fuzz::check(ftruncate(descriptor, 0) == 0 && pwrite(descriptor, bytes, size, 0) == static_cast<ssize_t>(size) &&
                    lseek(descriptor, position, SEEK_SET) == position,
                "cannot write the file");
    kestrow::FileTail tail;
    uint32_t highest = kestrow::scan_identifiers(descriptor, 0, &tail);
    fuzz::check(highest == expected.highest, "the scan of the file differs from the model");
    fuzz::check(same_tail(tail, expected), "the tail of the file differs from the model");
    fuzz::check(lseek(descriptor, 0, SEEK_CUR) == position, "the scan of the file moved its position");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    // The file costs a large block and system calls: one input in four.
    if (fuzz::input_hash(data, size) % 4 == 0)
        check_file_scan(bytes, size, model_scan(bytes, size, 0));
    for (uint32_t start : {0u, 99999999u}) {
        ModelResult expected = model_scan(bytes, size, start);
        for (fuzz::Cutting cutting : fuzz::kCuttings) {
            if (!fuzz::worth_cutting(cutting, size))
                continue;
            ScanResult got = scan_in_pieces(data, size, start, cutting);
            if (got.highest != expected.highest) {
                fprintf(stderr, "start %u, %s pieces: scan %u, model %u\n", start, fuzz::cutting_name(cutting),
                        got.highest, expected.highest);
                fuzz::fail("the scan differs from the model");
            }
            fuzz::check(same_tail(got.tail, expected), "the tail of the scan differs from the model");
            if (!same_tail(got.chained_tail, expected)) {
                fprintf(stderr,
                        "%s pieces: tail followed from piece to piece: mid-line %d, run pending %d; "
                        "model: %d, %d\n",
                        fuzz::cutting_name(cutting), got.chained_tail.mid_line, got.chained_tail.digit_run_pending,
                        expected.mid_line, expected.digit_run_pending);
                fuzz::fail("the tail followed from piece to piece differs from the model");
            }
        }
    }
    return 0;
}
