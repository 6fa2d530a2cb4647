// Recovery of the highest row identifier from an existing log file.
#include <gtest/gtest.h>

#include <string>

#include "exit_module/id_scan.h"
#include "exit_module/tests/test_support.h"
#include "platform/logfile.h"

namespace {

// One file's bytes and the highest identifier a scan of them must report; `what` labels the case
// in failure messages.
struct ScanCase {
    const char *what;
    std::string file;
    uint32_t last_identifier;
};

// Builds long runs for the length cases: with 126 zeros before it, the '5' falls outside the
// counted digits and the expected value is 0; with 125 zeros it counts.
std::string digits(size_t count, char digit) {
    return std::string(count, digit);
}

// Every header line starts with '#', so a header alone yields 0.
const char kHeader[] =
    "# kestrow.dll generated file\n# notice\n# fields are delimited with TABS\n# UniqueInternalID\tevtm_time\n";

// The expected values show that a digit run reaching a line end joins the next line's leading
// digits: "12\n34\tx\n" gives 1234, while "12\nx\n" gives 12. The zero-byte case passes its
// length, 24, so the string keeps the bytes after the embedded zero.
const ScanCase kCases[] = {
    {"empty file", "", 0},
    {"header only", kHeader, 0},
    {"highest, not last", std::string(kHeader) + "00000012\ta\n00000007\tb\n", 12},
    {"windows line ends", "00000003\ta\r\n00000004\tb\r\n", 4},
    {"lines not starting with a digit", " 123\tx\n\t456\nabc789\n#12\n-5\tx\n", 0},
    {"digits later on a line", "00000002\t99999\tx 777\n", 2},
    {"runs join across line ends", "12\n34\tx\n", 1234},
    {"runs join across CR LF and empty lines", "12\r\n\r\n34\tx\n", 1234},
    {"pending run converted by the next line's first byte", "12\nx\n", 12},
    {"pending run at the end dropped", "00000005\tx\n12\n\n", 5},
    {"carriage return alone starts a line", "x\r7\ty\n", 7},
    {"byte 0x1A does not end the scan", "00000001\tcut \x1A here\n00000009\tx\n", 9},
    {"byte 0xFF does not end the scan", "00000001\t\xFF\xFF\n00000010\tx\n", 10},
    {"zero byte does not end the scan", std::string("00000001\ta\0b\n00000011\tx\n", 24), 11},
    {"only the first 126 digits of a run count", digits(126, '0') + "5\tx\n", 0},
    {"126 digits are all kept", digits(125, '0') + "5\tx\n", 5},
    {"above the signed range", "2147483648\tx\n", 2147483648u},
    {"largest identifier", "4294967295\tx\n", 4294967295u},
    {"above 32 bits caps", "4294967296\tx\n00000001\tx\n", 4294967295u},
    {"long run caps", digits(130, '9') + "\tx\n", 4294967295u},
    {"eight digits then a line end join the next run", "12345678\n9\tx\n", 123456789u},
    {"eight digits then a letter", "12345678x\n", 12345678u},
    {"nine digits", "123456789\tx\n", 123456789u},
    {"seven digits", "1234567\tx\n", 1234567u},
    {"eight digits with a byte above '9'", "1234567:\tx\n00000002\ty\n", 1234567u},
};

uint32_t scan_whole(const std::string &bytes) {
    kestrow::IdentifierScan scan;
    kestrow::scan_bytes(scan, bytes.data(), bytes.size());
    return scan.last_identifier;
}

// Feeds the bytes through one IdentifierScan in pieces of `piece` bytes, with the last piece
// shorter: 10 bytes in 3-byte pieces go as 3, 3, 3 and 1.
uint32_t scan_in_pieces(const std::string &bytes, size_t piece) {
    kestrow::IdentifierScan scan;
    for (size_t at = 0; at < bytes.size(); at += piece)
        kestrow::scan_bytes(scan, bytes.data() + at, std::min(piece, bytes.size() - at));
    return scan.last_identifier;
}

// The descriptor is closed before `dir` leaves scope and removes the directory. EXPECT_GE is used
// because gtest's ASSERT macros need a function that returns void.
uint32_t scan_file(const std::string &bytes, uint32_t start) {
    kestrow_test::TempDir dir;
    std::string path = dir.file("kestrow.txt");
    kestrow_test::write_file(path, bytes);
    int error = 0;
    int fd = platform::logfile_open(path.c_str(), &error);
    EXPECT_GE(fd, 0);
    uint32_t found = kestrow::scan_identifiers(fd, start);
    platform::logfile_close(fd);
    return found;
}

}  // namespace

TEST(KestrowScan, TableOfFiles) {
    for (const ScanCase &c : kCases) {
        EXPECT_EQ(scan_whole(c.file), c.last_identifier) << c.what;
        // Block boundaries may fall anywhere: the state carries over.
        EXPECT_EQ(scan_in_pieces(c.file, 1), c.last_identifier) << c.what << " (byte by byte)";
        EXPECT_EQ(scan_in_pieces(c.file, 3), c.last_identifier) << c.what << " (3-byte pieces)";
        EXPECT_EQ(scan_file(c.file, 0), c.last_identifier) << c.what << " (from the file)";
    }
}

// The result is the larger of the starting identifier and the file's highest: a start of 50 over
// 12 stays 50, and a start of 3 gives 12.
TEST(KestrowScan, NeverLowersTheStartingIdentifier) {
    EXPECT_EQ(scan_file("00000012\tx\n", 50), 50u);
    EXPECT_EQ(scan_file("00000012\tx\n", 3), 12u);
}

TEST(KestrowScan, FileLargerThanOneReadBlock) {
    // Rows of varying length so that read blocks end inside rows and
    // inside identifiers.
    std::string bytes = kHeader;
    // Identifiers 1 to 60000 with id % 37 padding bytes and CR LF ends; the last row, identifier
    // 3, checks that the highest identifier is reported, not the last.
    const uint32_t rows = 60000;
    for (uint32_t id = 1; id <= rows; ++id) {
        char number[16];
        snprintf(number, sizeof number, "%08u", id);
        bytes += number;
        bytes += "\t1700000000\t" + std::string(id % 37, 'm') + "\r\n";
    }
    bytes += "00000003\tlower identifier last\n";
    // Guards that the built file exceeds 2u << 20 = 2,097,152 bytes.
    ASSERT_GT(bytes.size(), 2u << 20);
    EXPECT_EQ(scan_file(bytes, 0), rows);
}

TEST(KestrowScan, RunValueCapsAtTheLargestIdentifier) {
    EXPECT_EQ(kestrow::run_value("0000000000000000000042", 22), 42u);
    EXPECT_EQ(kestrow::run_value("4294967295", 10), 4294967295u);
    // One past 4294967295 caps to it, as does a 20-digit value above 2^64.
    EXPECT_EQ(kestrow::run_value("4294967296", 10), 4294967295u);
    EXPECT_EQ(kestrow::run_value("18446744073709551617", 20), 4294967295u);
    // Eight digits at a time, each in its place.
    EXPECT_EQ(kestrow::run_value("12345678", 8), 12345678u);
    EXPECT_EQ(kestrow::run_value("98765432", 8), 98765432u);
    EXPECT_EQ(kestrow::run_value("123456789", 9), 123456789u);
    // The two groups 00000001 and 00000002 combine as 1 * 100000000 + 2 = 100000002.
    EXPECT_EQ(kestrow::run_value("0000000100000002", 16), 100000002u);
    EXPECT_EQ(kestrow::run_value("0000000042949672", 16), 42949672u);
}

// How a file ends decides what goes before the next row: a line end after a
// piece of a row, and a byte that ends a bare digit run before that.
TEST(KestrowScan, TailOfTheFile) {
    struct Case {
        const char *what;
        std::string before;  // the file so far, as one piece
        std::string appended;
        bool mid_line;
        bool digit_run_pending;
    };
    const Case cases[] = {
        {"empty file", "", "", false, false},
        {"whole rows", "00000001\tx\n", "00000002\ty\n", false, false},
        {"piece inside a text", "00000001\tx\n", "00000002\tpart", true, false},
        {"piece inside the identifier", "00000001\tx\n", "000000", true, true},
        {"bare digit run then a line end", "00000001\tx\n", "0000\n", false, true},
        {"piece after a piece", "000", "00\tx", true, false},
        {"windows row cut between CR and LF", "00000001\tx\r", "", true, false},
        // Found by fuzzing: the digits after a lone CR were taken as inside a line.
        {"digits after a lone carriage return", "x\r", "5", true, true},
        {"digits after a lone carriage return, then a line end", "x\r", "5\n", false, true},
    };
    for (const Case &c : cases) {
        kestrow::IdentifierScan whole;
        std::string all = c.before + c.appended;
        kestrow::scan_bytes(whole, all.data(), all.size());
        kestrow::FileTail at_load = kestrow::tail_of(whole);
        EXPECT_EQ(at_load.mid_line, c.mid_line) << c.what;
        EXPECT_EQ(at_load.digit_run_pending, c.digit_run_pending) << c.what;

        kestrow::IdentifierScan first;
        kestrow::scan_bytes(first, c.before.data(), c.before.size());
        // The tail from scanning `before` alone, carried over the appended bytes, must equal the
        // tail of scanning both at once; with nothing appended only the whole scan is checked.
        kestrow::FileTail after = kestrow::tail_after(kestrow::tail_of(first), c.appended.data(), c.appended.size());
        if (!c.appended.empty()) {
            EXPECT_EQ(after.mid_line, c.mid_line) << c.what << " (appended)";
            EXPECT_EQ(after.digit_run_pending, c.digit_run_pending) << c.what << " (appended)";
        }
    }
}
