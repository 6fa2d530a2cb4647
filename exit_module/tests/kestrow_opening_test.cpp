// One call of OrlEvt_ExitActionPre with an injected call time: locating and
// opening the log, the retry gate and back-off, numbering and the purge.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exit_module/exit_action.h"
#include "exit_module/log_opening.h"
#include "exit_module/log_writer.h"
#include "exit_module/tests/call_fixture.h"
#include "exit_module/tests/test_support.h"
#include "platform/syserror.h"

using kestrow_test::Events;
using kestrow_test::kHeaderFirstLine;
using kestrow_test::kKey;
using kestrow_test::kLineEnd;
using kestrow_test::kSeparator;
using kestrow_test::read_file;
using kestrow_test::string_value;

namespace {

// Every call time in these tests is this one plus an offset in seconds, so T + 10 reads as ten
// seconds after the first call.
const int32_t T = kestrow_test::kCallTime;

// Expected messages embed the platform's own text for an error code, so they match whatever
// wording the running system gives.
std::string error_text(uint32_t code) {
    return platform::system_error_text(code);
}

std::string line(const std::string &text) {
    return text + kLineEnd;
}

// Only the header's first line is written; a file holding just this line still counts as a header
// without rows, as FileWithOnlyAHeaderGetsASecondOne relies on.
std::string header() {
    return line(kHeaderFirstLine);
}

// Lines of a file written in text mode, without their line ends.
std::vector<std::string> lines_of(const std::string &contents) {
    // Splitting "a\r\nb\r\n" on '\n' gives "a\r", "b\r" and a final empty piece. The empty piece
    // is dropped and, where the line end is CR LF, each '\r' is stripped, leaving "a" and "b".
    std::vector<std::string> lines = kestrow_test::split(contents, '\n');
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    for (std::string &l : lines) {
        if (strcmp(kLineEnd, "\r\n") == 0 && !l.empty() && l.back() == '\r')
            l.pop_back();
    }
    return lines;
}

// Columns are tab-separated. at() throws when a row has fewer columns, and the test framework
// reports that as a failed test. In the rows checked here, column 0 holds the identifier, column 1
// the call time and column 9 the message text.
std::string column(const std::string &row_line, size_t index) {
    return kestrow_test::split(row_line, '\t').at(index);
}

class KestrowOpening : public kestrow_test::KestrowCallTest {
protected:
    // Every call() made without its own text writes a row with the text "hello".
    KestrowOpening() : KestrowCallTest("hello") {}

    std::string contents() const { return read_file(log_path()); }

    static Events warning(const std::string &text) { return {{EventType::warning, text}}; }
    // The spaces inside the quotes are part of the module's message. The error text fits only a
    // path that does not exist, the empty path included.
    static std::string file_warning(const std::string &path) {
        return "Could not open file ' " + path + " '. The error was: No such file or directory.";
    }
};

// With no key, one attempt fails twice: once at the key and once at the empty path. Each failure
// raises failure_count, so one call leaves it at 2 and the next attempt at 4. The retry time
// equals the call time, so the gate stays closed for the rest of that second.
TEST_F(KestrowOpening, NoKeyAtTheFirstCall) {
    Events expected = {
        {EventType::warning,
         "Error opening key " + kKey + ".The error is " + error_text(kestrow_test::kMissingEntryCode)},
        {EventType::warning, file_warning("")},
    };
    EXPECT_EQ(call(T), expected);
    EXPECT_EQ(state.failure_count, 2);
    EXPECT_EQ(state.retry_at_time, T);
    EXPECT_EQ(state.first_call_time, T);
    EXPECT_EQ(state.log_descriptor, -1);

    EXPECT_TRUE(call(T).empty()) << "within the same second the gate holds";
    EXPECT_EQ(call(T + 1), expected) << "one second later a new attempt is made";
    EXPECT_EQ(state.failure_count, 4);
}

// After one failure, a failure at T + 10 puts the retry at T + 20: ten elapsed seconds times the
// one earlier failure.
TEST_F(KestrowOpening, MissingDirectoryBacksOff) {
    std::string absent = logs.file("absent");
    registry.set_log_dir(string_value(absent));
    std::string path = absent + kSeparator + "kestrow.txt";

    EXPECT_EQ(call(T), warning(file_warning(path)));
    EXPECT_EQ(state.failure_count, 1);
    EXPECT_EQ(state.retry_at_time, T);

    EXPECT_EQ(call(T + 10), warning(file_warning(path)));
    EXPECT_EQ(state.failure_count, 2);
    EXPECT_EQ(state.retry_at_time, T + 20);

    // The gate stays closed up to and including the retry time, so T + 20 is silent and T + 21
    // tries again.
    EXPECT_TRUE(call(T + 11).empty());
    EXPECT_TRUE(call(T + 20).empty());
    EXPECT_EQ(call(T + 21), warning(file_warning(path)));
    EXPECT_EQ(state.failure_count, 3);
    EXPECT_EQ(state.log_path, path) << "a path that failed to open stays";
}

// An empty LogDir is read without error, so only the open of the empty path warns and only one
// failure is counted.
TEST_F(KestrowOpening, EmptyValueWithoutEarlierPath) {
    registry.set_log_dir(string_value(""));
    EXPECT_EQ(call(T), warning(file_warning("")));
    EXPECT_EQ(state.failure_count, 1);
}

// The key exists but holds no LogDir value, and the warning names the value under the key.
TEST_F(KestrowOpening, MissingValue) {
    registry.create_key();
    Events expected = {
        {EventType::warning, "Error getting registry value " + kKey + "\\LogDir.The error is " +
                                 error_text(kestrow_test::kMissingEntryCode)},
        {EventType::warning, file_warning("")},
    };
    EXPECT_EQ(call(T), expected);
    EXPECT_EQ(state.failure_count, 2);
}

// Each case shows what becomes of the raw value bytes. Up to 253 characters are kept, and 254 fail
// as too large. Text stops at the first zero byte, and a trailing newline is dropped. A value with
// neither terminator nor newline loses its last byte. A separator at the end stays, so the path
// then holds two separators.
TEST_F(KestrowOpening, TextTakenFromTheValue) {
    struct Case {
        const char *what;
        std::string value;
        std::string directory_text;
        bool value_fails;
    };
    const std::string dir = logs.path();
    const Case cases[] = {
        {"string with terminator", string_value(dir), dir, false},
        {"253 characters", string_value(std::string(253, 'd')), std::string(253, 'd'), false},
        {"254 characters", string_value(std::string(254, 'd')), "", true},
        {"without terminator", "/var/log/kestrow", "/var/log/kestro", false},
        {"as echo writes it", "/var/log/kestrow\n", "/var/log/kestrow", false},
        {"zero byte first", std::string("\0abc", 4), "", false},
        {"zero byte inside", std::string("abc\0def\0", 8), "abc", false},
        {"ending in the separator", string_value(dir + kSeparator), dir + kSeparator, false},
    };
    for (const Case &c : cases) {
        // A fresh state and sink for each case keep one case's path, counts and events out of the
        // next.
        kestrow::KestrowState fresh;
        kestrow_test::RecordingReporter sink;
        registry.set_log_dir(c.value);
        // Opening is tried directly on the fresh state. close_log then releases the descriptor
        // before the next case opens the file again.
        kestrow::attempt_log_open(fresh, T, sink);
        kestrow::close_log(fresh);

        EXPECT_EQ(fresh.directory_text, c.directory_text) << c.what;
        // The path is empty whenever the directory text is empty; otherwise it is the text, a
        // separator and kestrow.txt.
        std::string expected_path = c.directory_text.empty() ? "" : c.directory_text + kSeparator + "kestrow.txt";
        EXPECT_EQ(fresh.log_path, expected_path) << c.what;
        ASSERT_FALSE(sink.events.empty()) << c.what;
        std::string value_failure = "Error getting registry value " + kKey + "\\LogDir.The error is " +
                                    error_text(kestrow_test::kValueTooLargeCode);
        // Only the 254-character case must open with the value-too-large warning; every other case
        // starts with some other event.
        EXPECT_EQ(sink.events[0].second == value_failure, c.value_fails) << c.what << ": " << sink.events[0].second;
    }
}

// A new file gets four header lines and row 1 in the call that opens it. Row 1 carries the
// identifier as eight zero-padded digits, the call time and the message text.
TEST_F(KestrowOpening, NewFileGetsHeaderAndFirstRowInTheOpeningCall) {
    point_log_dir_at_scratch();
    EXPECT_EQ(call(T), (Events{{EventType::information, opened(0)}}));

    std::string bytes = contents();
    std::vector<std::string> lines = lines_of(bytes);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# kestrow.dll generated file");
    EXPECT_EQ(lines[3].substr(0, 19), "# UniqueInternalID\t");
    EXPECT_EQ(column(lines[4], 0), "00000001");
    EXPECT_EQ(column(lines[4], 1), std::to_string(T));
    EXPECT_EQ(column(lines[4], 9), "hello");

    // Every line ends with the platform's line end on disk.
    size_t line_ends = 0;
    // Counts every occurrence of the full line end, each search starting one byte past the last
    // match. Five lines give five line ends, and the last one closes the file.
    for (size_t at = bytes.find(kLineEnd); at != std::string::npos; at = bytes.find(kLineEnd, at + 1))
        ++line_ends;
    EXPECT_EQ(line_ends, 5u);
    EXPECT_EQ(bytes.size() - bytes.rfind(kLineEnd), strlen(kLineEnd));

    // Once the log is open, a call reports nothing and appends the next row.
    EXPECT_TRUE(call(T + 1).empty());
    EXPECT_EQ(column(lines_of(contents()).back(), 0), "00000002");
}

// The highest identifier, 12, is taken rather than the last row's 7, so the next row is 13. A file
// that already has rows gets no header.
TEST_F(KestrowOpening, ExistingRowsContinueFromTheHighestIdentifier) {
    const std::string existing = line("00000012\tearlier") + line("00000007\tlater");
    kestrow_test::write_file(log_path(), existing);
    point_log_dir_at_scratch();
    EXPECT_EQ(call(T), (Events{{EventType::information, opened(12)}}));
    std::string bytes = contents();
    ASSERT_EQ(bytes.substr(0, existing.size()), existing) << "appended, nothing rewritten";
    std::vector<std::string> lines = lines_of(bytes);
    ASSERT_EQ(lines.size(), 3u) << "no header before a row of a numbered file";
    EXPECT_EQ(column(lines[2], 0), "00000013");
}

// A file with only a header line gets a full header again before row 1. The copied first line,
// four header lines and the row make six lines.
TEST_F(KestrowOpening, FileWithOnlyAHeaderGetsASecondOne) {
    kestrow_test::write_file(log_path(), header());
    point_log_dir_at_scratch();
    EXPECT_EQ(call(T), (Events{{EventType::information, opened(0)}}));
    std::vector<std::string> lines = lines_of(contents());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(column(lines[5], 0), "00000001");
}

// With the log open, removing the key changes nothing, because the registry is read only while
// opening.
TEST_F(KestrowOpening, ConfigurationIsNotReadOnceTheLogIsOpen) {
    point_log_dir_at_scratch();
    call(T);
    registry.remove_key();
    EXPECT_TRUE(call(T + 1).empty());
    EXPECT_EQ(column(lines_of(contents()).back(), 0), "00000002");
}

// The failure at T gates calls only up to T, so the call at T + 1 tries again and reads the new
// LogDir value.
TEST_F(KestrowOpening, CorrectedValueTakesEffectAtTheNextAttempt) {
    registry.set_log_dir(string_value(logs.file("absent")));
    call(T);
    point_log_dir_at_scratch();
    EXPECT_EQ(call(T + 1), (Events{{EventType::information, opened(0)}}));
    EXPECT_EQ(column(lines_of(contents()).back(), 0), "00000001");
}

TEST_F(KestrowOpening, LogPathIsNotCutAt255Characters) {
    // Nested to 250 characters, within the 253 that the value can hold.
    const size_t kDirectoryLength = 250;
    std::string directory = logs.path();
    // Starting below 248 characters leaves room for at least one separator and one character
    // before the loop reaches 250.
    ASSERT_LT(directory.size(), kDirectoryLength - 2);
    // Each pass adds a separator and up to 30 characters. The last segment is shortened, less one
    // for the separator, so the total lands on exactly 250.
    while (directory.size() < kDirectoryLength) {
        size_t segment = std::min<size_t>(30, kDirectoryLength - directory.size() - 1);
        directory += kSeparator + std::string(segment, 'd');
        ASSERT_TRUE(kestrow_test::make_directory(directory));
    }
    registry.set_log_dir(string_value(directory));
    std::string path = directory + kSeparator + "kestrow.txt";
    // The directory, a separator and kestrow.txt together pass 255 characters, so the checks show
    // that the full path is used, not one cut to that length.
    ASSERT_GT(path.size(), 255u);

    Events events = call(T);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(state.log_path, path);
    // Either outcome is accepted, but in both the kept path must be the full one.
    if (kestrow::log_is_open(state)) {
        EXPECT_EQ(events[0].second, "The file ' " + path + " ' was opened, last id was 0.");
        EXPECT_EQ(column(lines_of(read_file(path)).back(), 0), "00000001");
    } else {
        // Where the system refuses such a name, the open fails like any other.
        EXPECT_EQ(events[0].first, EventType::warning);
        EXPECT_EQ(events[0].second.rfind("Could not open file ' " + path + " '. The error was: ", 0), 0u)
            << events[0].second;
    }
}

// The identifier after 4294967295 wraps to 00000000, and row 00000001 is again preceded by a
// header. The seven lines are the old row, row 0, four header lines and row 1.
TEST_F(KestrowOpening, IdentifierAfterTheLargestOne) {
    kestrow_test::write_file(log_path(), line("4294967295\tlast"));
    point_log_dir_at_scratch();
    EXPECT_EQ(call(T), (Events{{EventType::information, opened(4294967295ul)}}));
    EXPECT_EQ(column(lines_of(contents()).back(), 0), "00000000");
    call(T + 1);
    std::vector<std::string> lines = lines_of(contents());
    ASSERT_EQ(lines.size(), 7u) << "a header again before row 00000001";
    EXPECT_EQ(lines[2], "# kestrow.dll generated file");
    EXPECT_EQ(column(lines[6], 0), "00000001");
}

// Each purge test starts with an open log holding the header and rows 1 and 2. Both calls can use
// T because writes to an open log are not gated.
class KestrowPurge : public KestrowOpening {
protected:
    void SetUp() override {
        point_log_dir_at_scratch();
        call(T, "first");
        call(T, "second");
    }
    std::string purged() const { return "The file ' " + log_path() + " ' was purged, new id is 0."; }
    std::string not_purged() const { return "The file ' " + log_path() + " ' could not be purged."; }

    // After a purge, the file holds the header and one row numbered 1 whose text is the purge
    // phrase, written after the file was emptied.
    void expect_only_header_and_first_row(const std::string &text) {
        std::vector<std::string> lines = lines_of(contents());
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "# kestrow.dll generated file");
        EXPECT_EQ(column(lines[4], 0), "00000001");
        EXPECT_EQ(column(lines[4], 9), text);
    }
};

// The phrase matches regardless of letter case.
TEST_F(KestrowPurge, PhraseInCapitalsEmptiesTheFile) {
    EXPECT_EQ(call(T + 1, "KESTROW START PURGING FILE"), (Events{{EventType::information, purged()}}));
    expect_only_header_and_first_row("KESTROW START PURGING FILE");
}

// A trailing space stops the match: the phrase becomes row 3 and nothing is reported.
TEST_F(KestrowPurge, PhraseWithATrailingSpaceIsAnOrdinaryRow) {
    EXPECT_TRUE(call(T + 1, "Kestrow start purging file ").empty());
    std::vector<std::string> lines = lines_of(contents());
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(column(lines[6], 0), "00000003");
}

// Purging an already purged file empties it again and restarts at 1, so the next row is 2.
TEST_F(KestrowPurge, TwoPurgesInARow) {
    call(T + 1, "Kestrow start purging file");
    expect_only_header_and_first_row("Kestrow start purging file");
    EXPECT_EQ(call(T + 2, "Kestrow start purging file"), (Events{{EventType::information, purged()}}));
    expect_only_header_and_first_row("Kestrow start purging file");
    call(T + 3, "after");
    EXPECT_EQ(column(lines_of(contents()).back(), 0), "00000002");
}

// The purge gets a descriptor that cannot shorten the file (or none at
// all); the rows are written through the log's own afterwards.
TEST_F(KestrowPurge, FailedPurgeKeepsRowsAndNumbering) {
    struct Case {
        const char *what;
        bool read_only;
    };
    const Case cases[] = {{"truncation fails", true}, {"status fails", false}};
    for (const Case &c : cases) {
        // The log's own descriptor is kept aside and put back after each case, so the later call
        // writes through it.
        int writable = state.log_descriptor;
        // A read-only descriptor makes shortening fail; -1 makes the status query fail before any
        // shortening.
        state.log_descriptor = c.read_only ? kestrow_test::open_read_only(log_path()) : -1;
        kestrow_test::RecordingReporter sink;
        kestrow::purge_if_asked(state, "Kestrow start purging file", sink);
        // The read-only descriptor belongs to the test and is closed before the writable one is
        // restored.
        if (c.read_only)
            kestrow_test::close_descriptor(state.log_descriptor);
        state.log_descriptor = writable;
        EXPECT_EQ(sink.events, warning(not_purged())) << c.what;
        // A failed purge keeps last_identifier at 2, so numbering goes on at 3.
        EXPECT_EQ(state.last_identifier, 2u) << c.what;
    }
    EXPECT_TRUE(call(T + 1, "after the failed purges").empty());
    std::vector<std::string> lines = lines_of(contents());
    // The header, rows 1 and 2 and the new row 3 make seven lines. No second header appears
    // because no row 1 is written.
    ASSERT_EQ(lines.size(), 7u) << "rows kept, no second header";
    EXPECT_EQ(column(lines[6], 0), "00000003");
}

// A purge in the call that created the file reports both the opening and the purge, and still
// leaves only the header and row 1.
TEST_F(KestrowOpening, PurgeOfANewEmptyFile) {
    point_log_dir_at_scratch();
    Events expected = {{EventType::information, opened(0)},
                       {EventType::information, "The file ' " + log_path() + " ' was purged, new id is 0."}};
    EXPECT_EQ(call(T, "Kestrow start purging file"), expected);
    std::vector<std::string> lines = lines_of(contents());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(column(lines[4], 0), "00000001");
}

TEST(KestrowRetryScheduler, GrowsWithElapsedTimeAndFailuresWithoutOverflow) {
    struct Case {
        int32_t first_call_time;
        int32_t failure_count;
        int32_t call_time;
        int32_t longest_pause;
        int32_t count_after;
        int32_t retry_at_after;
    };
    // In these rows the new retry time is the call time plus the elapsed seconds times the earlier
    // failure count. For example, T + 21 with two failures gives T + 21 + 42 = T + 63. A pause
    // beyond the longest one becomes one second less than it, so 206 × 5 = 1030 is cut to 299.
    // Results end at INT32_MAX or INT32_MIN rather than leaving the 32-bit range.
    const Case cases[] = {
        {T, 0, T, 300, 1, T},
        {T, 1, T + 10, 300, 2, T + 20},
        {T, 2, T + 21, 300, 3, T + 63},
        {T, 4, T + 41, 300, 5, T + 205},
        // The growing pause is cut to the longest one.
        {T, 5, T + 206, 300, 6, T + 206 + 299},
        {T, 5, T + 100000000, 300, 6, T + 100000000 + 299},
        {T, 1, INT32_MAX - 10, 300, 2, INT32_MAX},
        // Without the cut, 32-bit arithmetic would wrap these negative and
        // stop the back-off.
        {T, 5, T + 100000000, INT32_MAX, 6, INT32_MAX},
        {1, 40000, 60000, INT32_MAX, 40001, INT32_MAX},
        {T, INT32_MAX, T + 1, INT32_MAX, INT32_MAX, INT32_MAX},
        // A clock set back moves the time into the past, never past the range.
        {T, 3, -T, 300, 4, INT32_MIN},
    };
    for (const Case &c : cases) {
        kestrow::KestrowState state;
        state.first_call_time = c.first_call_time;
        state.failure_count = c.failure_count;
        kestrow::schedule_retry(state, c.call_time, c.longest_pause);
        // Streaming the elapsed seconds identifies the failing row.
        EXPECT_EQ(state.failure_count, c.count_after) << c.call_time - c.first_call_time;
        EXPECT_EQ(state.retry_at_time, c.retry_at_after) << c.call_time - c.first_call_time;
    }
}

// Seconds after the first call at which attempts are made when every
// attempt fails and a call comes every second, up to `until`.
std::vector<int32_t> attempt_times(int32_t longest_pause, int32_t until) {
    // A fresh state with only the first call time set, as at the module's first call.
    kestrow::KestrowState state;
    state.first_call_time = T;
    std::vector<int32_t> attempts;
    for (int32_t now = T; now <= T + until; ++now) {
        // Trace with the cut at 300: second 0 schedules T. Second 1 adds 1 × 1, giving T + 2.
        // Second 3 adds 3 × 2, giving T + 9. Second 10 adds 10 × 3, giving T + 40. Second 41 adds
        // 41 × 4, giving T + 205. Second 206 would add 1030, cut to 299, giving T + 505, so 506
        // comes next.
        if (kestrow::retry_gate_closed(state, now, longest_pause))
            continue;
        attempts.push_back(now - T);
        kestrow::schedule_retry(state, now, longest_pause);
    }
    return attempts;
}

TEST(KestrowRetryScheduler, AttemptsWithACallEverySecond) {
    struct Case {
        const char *what;
        int32_t longest_pause;
        int32_t until;
        std::vector<int32_t> attempts;
    };
    // Uncut, 206 × 5 = 1030 puts the retry at 1236, so 1237 comes next, and 1237 × 6 = 7422 then
    // gives 8660. With a 60-second cut, 41 × 4 = 164 becomes 59, so attempts follow at 101 and
    // then every 60 seconds.
    const Case cases[] = {
        // The growth of the plain schedule: the next ones would come after
        // about 19 hours, 7 days and 72 days.
        {"uncut", INT32_MAX, 20000, {0, 1, 3, 10, 41, 206, 1237, 8660}},
        // The same spacing while it is short, then one attempt every five minutes.
        {"cut at 300 s", 300, 2000, {0, 1, 3, 10, 41, 206, 506, 806, 1106, 1406, 1706}},
        {"cut at 60 s", 60, 400, {0, 1, 3, 10, 41, 101, 161, 221, 281, 341}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(attempt_times(c.longest_pause, c.until), c.attempts) << c.what;
}

// A clock set back after a failure does not stretch the wait beyond the
// longest pause; one set forward opens the gate as time passing would.
TEST(KestrowRetryScheduler, AClockSetBackKeepsTheLongestPause) {
    const struct {
        const char *what;
        int32_t failed_at;  // seconds after the first call
        int32_t next_call;
        bool closed;
    } cases[] = {
        {"the next second, early on", 0, 0, true},
        {"one second later", 0, 1, false},
        {"within the pause", 600, 700, true},
        {"at the pause's end", 600, 899, true},
        {"past the pause", 600, 900, false},
        {"the clock set back an hour", 600, 600 - 3600, false},
        {"the clock set back a minute, the wait still within the pause", 10, -50, true},
        {"the clock set back a minute, the wait past the pause", 600, 540, false},
        {"the clock set forward a day", 600, 600 + 86400, false},
    };
    for (const auto &c : cases) {
        kestrow::KestrowState state;
        state.first_call_time = T;
        state.failure_count = 10;
        // A failure at 600 gives a retry at 899, the 299-second cut seen above. A failure at 10
        // gives 10 × 10 = 100 seconds, a retry at 110, and a failure at 0 gives no pause at all.
        kestrow::schedule_retry(state, T + c.failed_at);
        // A call before the retry time keeps the gate closed only while the wait left is short. A
        // wait of 160 seconds (retry at 110, clock at -50) keeps it closed; a wait of 359 (retry
        // at 899, clock at 540) opens it.
        EXPECT_EQ(kestrow::retry_gate_closed(state, T + c.next_call), c.closed) << c.what;
    }
}

// The module itself, with the directory missing: attempts are the calls
// that report; the cut is the one it is built with.
TEST_F(KestrowOpening, MissingDirectoryIsTriedEveryFiveMinutesAtMost) {
    registry.set_log_dir(string_value(logs.file("absent")));
    std::vector<int32_t> attempts;
    const int32_t kUntil = 1300;
    // Only calls that make an attempt report something, so the seconds with events are the attempt
    // times. They match the 300-second cut.
    for (int32_t now = T; now <= T + kUntil; ++now) {
        if (!call(now).empty())
            attempts.push_back(now - T);
    }
    EXPECT_EQ(attempts, (std::vector<int32_t>{0, 1, 3, 10, 41, 206, 506, 806, 1106}));

    // Mended: the rows come back at the next attempt.
    point_log_dir_at_scratch();
    // The last failure, at 1106, gates calls up to 1405. The call at 1400 therefore stays silent
    // although the directory now exists, and the call at 1406 opens the log. Calls that failed
    // left no rows, so the file starts at row 1.
    EXPECT_TRUE(call(T + 1400).empty());
    EXPECT_EQ(call(T + 1406), (Events{{EventType::information, opened(0)}}));
    EXPECT_EQ(column(lines_of(contents()).back(), 0), "00000001");
}

}  // namespace
