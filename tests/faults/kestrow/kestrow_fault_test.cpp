// The exit module under faults that both systems share: a log directory
// that cannot be used, a row cut short in the file, and the host ended at
// random moments (SIGKILL; TerminateProcess). What only one system has is in
// kestrow_fault_test-posix.cpp and kestrow_fault_test-win32.cpp.
#include <filesystem>
#include <random>
#include <set>

#include "tests/faults/kestrow/kestrow_fault_fixture.h"
#include "tests/support/rounds.h"

namespace kestrowfaults {

namespace {

namespace fs = std::filesystem;

// A directory that cannot take the log: the call reports it and returns; a
// second later, with the directory mended, the log opens and rows begin.
TEST_F(KestrowFaults, UnusableDirectoryIsReportedUntilMended) {
    struct Case {
        const char *what;
        void (*spoil)(const std::string &logs);
        const char *error;
        void (*mend)(const std::string &logs);
    };
    const Case cases[] = {
        {"missing", [](const std::string &logs) { fs::remove(logs); }, "No such file or directory",
         [](const std::string &logs) { fs::create_directory(logs); }},
        {"a file instead of a directory",
         [](const std::string &logs) {
             fs::remove(logs);
             testsupport::write_file(logs, "not a directory\n");
         },
         kLogDirIsAFileError,
         [](const std::string &logs) {
             fs::remove(logs);
             fs::create_directory(logs);
         }},
        {"a directory where the file should be",
         [](const std::string &logs) { fs::create_directory(logs + testsupport::kPathSeparator + "kestrow.txt"); },
         kLogFileIsADirectoryError,
         [](const std::string &logs) { fs::remove(logs + testsupport::kPathSeparator + "kestrow.txt"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_scratch();
        c.spoil(logs_);
        start_host(true);
        EXPECT_EQ(row("refused"), std::vector<std::string>{open_failed(c.error)});
        c.mend(logs_);
        fs::permissions(logs_, fs::perms::all);
        expect_first_row_after_mending();
    }
}

// A row cut short at the end of the file (the host died in its write): the
// next load ends that line before its first row, and the load after it
// still sees every identifier of those rows.
TEST_F(KestrowFaults, RowCutShortDoesNotSwallowTheNextRows) {
    struct Case {
        const char *what;
        const char *piece;
        unsigned long first_after;  // identifier of the first row after it
    };
    const Case cases[] = {
        {"inside the identifier", "0000000", 3},
        {"just after the identifier", "00000003", 3},
        {"inside a number", "00000003\t17000", 4},
        {"inside a text", "00000003\t1700000000\t0\t0\t0\t0\t0\t0\tWRN\tpart of a te", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start_with_two_rows();
        host_.kill();
        std::string contents = read_file(log_path());
        testsupport::write_file(log_path(), contents + c.piece);

        start_host();
        row("b0");
        row("b1");
        host_.kill();
        start_host();
        row("c0");

        std::vector<LogLine> lines = log_lines();
        int pieces = 0;
        for (const LogLine &l : lines)
            pieces += l.kind == LogLine::piece;
        EXPECT_EQ(pieces, 1) << "the piece stays a line of its own";
        EXPECT_EQ(identifier_of(lines, "b0"), c.first_after);
        EXPECT_EQ(identifier_of(lines, "b1"), c.first_after + 1);
        EXPECT_EQ(identifier_of(lines, "c0"), c.first_after + 2) << "the next load saw both rows";
    }
}

// "TAG-<i>-<length>-xxx": "TAG-<i>", when the text is whole.
std::string label_of(const std::string &text) {
    std::vector<std::string> parts = split(text, '-');
    if (parts.size() != 4 || text.size() != strtoul(parts[2].c_str(), nullptr, 10))
        return "not whole: " + text;
    return parts[0] + "-" + parts[1];
}

// The host killed at random moments in a stream of calls, many times: each
// row whose call had returned is in the file whole, at most one piece per
// kill stays, rows after a piece begin lines, and no identifier comes twice.
TEST_F(KestrowFaults, KilledHostKeepsEveryReturnedRow) {
    const int kCycles = testsupport::scaled_rounds(50);
    const int kRowsPerCycle = 400;
    std::mt19937 random(20240611u);
    std::set<std::string> returned;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        start_host();
        std::string tag = "k" + std::to_string(cycle);
        ASSERT_TRUE(host_.write_input("rows " + std::to_string(kRowsPerCycle) + " " + tag + " " +
                                      std::to_string(random()) + "\n"));
        // Kill after a random part of the stream, once it has begun.
        double deadline = testsupport::seconds_now() + 10;
        while (read_file(out_).find("returned") == std::string::npos && testsupport::seconds_now() < deadline)
            testsupport::sleep_seconds(0.0005);
        testsupport::sleep_seconds(std::uniform_real_distribution<double>(0, 0.004)(random));
        host_.kill();
        std::vector<std::string> out = split(read_file(out_), '\n');
        out.pop_back();  // empty, or a line cut short by the kill
        for (const std::string &line : out) {
            if (line.rfind("returned ", 0) == 0)
                returned.insert(line.substr(9));
        }
    }

    std::vector<LogLine> lines = log_lines();
    std::set<std::string> logged;
    int pieces = 0;
    for (const LogLine &l : lines) {
        if (l.kind == LogLine::row) {
            EXPECT_TRUE(logged.insert(label_of(l.text)).second) << "logged twice: " << l.text.substr(0, 40);
        }
        pieces += l.kind == LogLine::piece;
    }
    for (const std::string &text : returned)
        EXPECT_EQ(logged.count(text), 1u) << "returned but not in the file whole: " << text.substr(0, 40);
    EXPECT_LE(pieces, kCycles);
    expect_identifiers_rise(lines, "after the kills");
    RecordProperty("rows_returned", static_cast<int>(returned.size()));
    RecordProperty("pieces", pieces);
}

}  // namespace
}  // namespace kestrowfaults
