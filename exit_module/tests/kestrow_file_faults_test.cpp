// The exit module over a file layer that fails: a full disk, a write cut
// short, a file that vanishes while open, a refused open and a refused
// truncation, each put under the module through the file layer's table of
// calls (platform/logfile.h) at the call where it matters, in process. What
// the module does then is what the guide promises: a warning per lost row,
// its identifier used up, no piece of a row glued to another, no row lost
// with a vanished file, and a purge that fails without emptying the file.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "exit_module/tests/call_fixture.h"
#include "platform/logfile.h"

using kestrow_test::Events;
using kestrow_test::kLineEnd;
using kestrow_test::read_file;

namespace {

const int32_t T = kestrow_test::kCallTime;

// One entry's fault: its calls numbered `from` to `from + count - 1`
// (counted from the fixture's start) fail; none while `from` is 0.
struct Fault {
    int from = 0;
    int count = 0;
    int seen = 0;
    bool hits() {
        ++seen;
        return from != 0 && seen >= from && seen < from + count;
    }
    void next_calls(int calls = 1) {
        from = seen + 1;
        count = calls;
    }
};

// What the faulty file layer does instead of the system's calls.
struct FaultPlan {
    Fault open;
    int open_error = EACCES;
    Fault append;  // a hit takes `append_takes` bytes: 0 is a full disk
    size_t append_takes = 0;
    Fault cut_back;
    Fault truncate;
    // A vanished file: the descriptor that lost its name, and the file that
    // its name leads to now (opened in its place).
    int vanished_descriptor = -1;
    std::string log_path;
    std::string new_file_at_name;
};

FaultPlan g_plan;

int faulty_open(const char *path, int *error_number) {
    if (g_plan.open.hits()) {
        *error_number = g_plan.open_error;
        return -1;
    }
    if (!g_plan.new_file_at_name.empty() && g_plan.log_path == path)
        path = g_plan.new_file_at_name.c_str();
    return platform::kSystemLogfileCalls.open(path, error_number);
}

size_t faulty_append(int descriptor, const char *bytes, size_t size) {
    if (g_plan.append.hits()) {
        const size_t taken = g_plan.append_takes < size ? g_plan.append_takes : size;
        return platform::kSystemLogfileCalls.append(descriptor, bytes, taken);
    }
    return platform::kSystemLogfileCalls.append(descriptor, bytes, size);
}

bool faulty_cut_back(int descriptor, size_t written) {
    return !g_plan.cut_back.hits() && platform::kSystemLogfileCalls.cut_back(descriptor, written);
}

bool faulty_truncate(int descriptor) {
    return !g_plan.truncate.hits() && platform::kSystemLogfileCalls.truncate(descriptor);
}

// A file system where an open file's name can go (Windows forbids it, and
// its own link tells no length): the length as POSIX tells it.
bool faulty_link(int descriptor, platform::LogfileLink *link) {
    link->named = descriptor != g_plan.vanished_descriptor;
    return platform::kSystemLogfileCalls.size(descriptor, &link->size);
}

// Each test's calls under the plan, the system's again at its end.
class KestrowFileFaults : public kestrow_test::KestrowCallTest {
protected:
    KestrowFileFaults() : KestrowCallTest("row") {
        g_plan = FaultPlan();
        g_plan.log_path = log_path();
        platform::g_logfile_calls.open = faulty_open;
        platform::g_logfile_calls.append = faulty_append;
        platform::g_logfile_calls.cut_back = faulty_cut_back;
        platform::g_logfile_calls.truncate = faulty_truncate;
        platform::g_logfile_calls.link = faulty_link;
        point_log_dir_at_scratch();
    }
    ~KestrowFileFaults() override {
        kestrow::close_log(state);
        platform::g_logfile_calls = platform::kSystemLogfileCalls;
    }

    Events write_failed() const { return {{EventType::warning, "Could not write to file ' " + log_path() + " '."}}; }

    // The lines of a file, without their line ends.
    static std::vector<std::string> lines_of(const std::string &contents) {
        std::vector<std::string> lines;
        for (size_t start = 0; start < contents.size();) {
            size_t end = contents.find(kLineEnd, start);
            if (end == std::string::npos)
                end = contents.size();
            lines.push_back(contents.substr(start, end - start));
            start = end + strlen(kLineEnd);
        }
        return lines;
    }

    // The rows of a file as "<identifier> <message text>", other lines as
    // they are but the header's: what a reader of the file takes from it.
    static std::vector<std::string> rows_of(const std::string &contents) {
        std::vector<std::string> rows;
        for (const std::string &line : lines_of(contents)) {
            if (line.rfind("#", 0) == 0)
                continue;
            std::vector<std::string> columns = kestrow_test::split(line, '\t');
            rows.push_back(columns.size() == 48 ? columns[0] + " " + columns[9] : "piece: " + line);
        }
        return rows;
    }
};

TEST_F(KestrowFileFaults, FullDiskLosesTheRowAndItsIdentifierOnly) {
    EXPECT_EQ(call(T, "a").size(), 1u) << "the report of the opening";
    g_plan.append.next_calls(2);
    EXPECT_EQ(call(T, "lost 1"), write_failed());
    EXPECT_EQ(call(T, "lost 2"), write_failed());
    EXPECT_TRUE(call(T, "b").empty());
    EXPECT_EQ(rows_of(read_file(log_path())), (std::vector<std::string>{"00000001 a", "00000004 b"}))
        << "a gap of two identifiers for the two lost rows";
}

// A full disk that takes part of a row: the piece is cut off again, or,
// where it cannot be, stays a line of its own that the next row does not
// join.
TEST_F(KestrowFileFaults, WriteCutShortLeavesNoPieceInARow) {
    struct Case {
        const char *what;
        size_t taken;
        bool cut_back_refused;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"cut back", 30, false, {"00000001 a", "00000003 b"}},
        {"cut back after a part of the identifier", 4, false, {"00000001 a", "00000003 b"}},
        {"the piece stays", 30, true, {"00000001 a", "piece: 00000002\t1700000000\t0\t0\t0\t0\t0\t", "00000003 b"}},
        {"a bare digit run stays, closed", 4, true, {"00000001 a", "piece: 0000#", "00000003 b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kestrow::close_log(state);
        state = kestrow::KestrowState();
        kestrow_test::write_file(log_path(), "");
        call(T, "a");
        g_plan.append.next_calls();
        g_plan.append_takes = c.taken;
        if (c.cut_back_refused)
            g_plan.cut_back.next_calls();
        EXPECT_EQ(call(T, "lost"), write_failed());
        EXPECT_TRUE(call(T, "b").empty());
        EXPECT_EQ(rows_of(read_file(log_path())), c.rows);
    }
}

// Deleted or replaced while open: at the first call of the next second the
// module finds the name gone, opens what the name leads to now, copies the
// rows written since the name was last seen and numbers on.
TEST_F(KestrowFileFaults, VanishedFileLosesNoRow) {
    call(T, "a");
    call(T + 1, "b");  // the first call of a second finds the file named, then writes
    g_plan.vanished_descriptor = state.log_descriptor;
    g_plan.new_file_at_name = logs.file("new kestrow.txt");
    EXPECT_TRUE(call(T + 1, "c").empty()) << "one look at the name a second";
    Events events = call(T + 2, "d");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, EventType::information);
    EXPECT_EQ(events[0].second, "The file ' " + log_path() + " ' was opened, last id was 3.");
    EXPECT_TRUE(call(T + 2, "e").empty());

    const std::string moved = read_file(g_plan.new_file_at_name);
    EXPECT_EQ(lines_of(moved).at(0), kestrow_test::kHeaderFirstLine);
    EXPECT_EQ(rows_of(moved), (std::vector<std::string>{"00000002 b", "00000003 c", "00000004 d", "00000005 e"}));
    EXPECT_EQ(rows_of(read_file(log_path())), (std::vector<std::string>{"00000001 a", "00000002 b", "00000003 c"}))
        << "the lost file keeps what it had";
}

TEST_F(KestrowFileFaults, RefusedOpenIsReportedAndTriedAgainLater) {
    struct Case {
        const char *what;
        int error_number;
    };
    const Case cases[] = {{"permission", EACCES}, {"no room for the file", ENOSPC}, {"too many open", EMFILE}};
    int32_t now = T;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kestrow::close_log(state);
        state = kestrow::KestrowState();
        g_plan.open.next_calls();
        g_plan.open_error = c.error_number;
        Events expected = {{EventType::warning, "Could not open file ' " + log_path() + " '. The error was: " +
                                                    platform::logfile_error_text(c.error_number) + "."}};
        EXPECT_EQ(call(now, "refused"), expected);
        EXPECT_EQ(state.log_descriptor, -1);
        EXPECT_TRUE(call(now, "gate closed").empty()) << "no second attempt in the same second";
        now += 1;
        EXPECT_EQ(call(now, "opened").size(), 1u) << "the report of the opening";
        EXPECT_NE(state.log_descriptor, -1);
        now += 1;
    }
    EXPECT_EQ(rows_of(read_file(log_path())),
              (std::vector<std::string>{"00000001 opened", "00000002 opened", "00000003 opened"}))
        << "no row of a refused call, and the identifiers go on";
}

TEST_F(KestrowFileFaults, RefusedTruncationLeavesTheFileAsItWas) {
    call(T, "a");
    call(T, "b");
    g_plan.truncate.next_calls();
    Events expected = {{EventType::warning, "The file ' " + log_path() + " ' could not be purged."}};
    EXPECT_EQ(call(T, "Kestrow start purging file"), expected);
    EXPECT_EQ(state.last_identifier, 3u) << "numbering goes on";
    EXPECT_EQ(rows_of(read_file(log_path())),
              (std::vector<std::string>{"00000001 a", "00000002 b", "00000003 Kestrow start purging file"}));
}

}  // namespace
