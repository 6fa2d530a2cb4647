// The log file's format: header, row columns, column sanitising, value
// forms, and the report when a row's line end cannot be written.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "exit_module/log_writer.h"
#include "exit_module/tests/test_support.h"

using kestrow::KestrowState;
using kestrow_test::RecordingReporter;
using kestrow_test::split;

namespace {

const int32_t kCallTime = 1700000123;

// A log over a scratch file, written through its descriptor as the module
// writes it, read back as raw bytes.
class CapturedLog {
public:
    // tmpfile gives an unnamed scratch file; the state writes through its descriptor, and -1 is
    // left in the state if no file could be made. The path only names the log in the state;
    // nothing is created under it.
    CapturedLog() : file_(tmpfile()) {
        state.log_descriptor = file_ != nullptr ? fileno(file_) : -1;
        state.log_path = "captured.txt";
    }
    ~CapturedLog() {
        if (file_ != nullptr)
            fclose(file_);
    }
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;
    // Reads the whole file from its start. Descriptor and FILE share one file offset, so the final
    // fseek puts it back at the end and a later row written through the descriptor lands after the
    // bytes already there.
    std::string contents() {
        fflush(file_);
        rewind(file_);
        std::string bytes;
        char block[4096];
        size_t got;
        while ((got = fread(block, 1, sizeof block, file_)) > 0)
            bytes.append(block, got);
        fseek(file_, 0, SEEK_END);
        return bytes;
    }
    // Every row is written with the same call time, kCallTime, and no header unless asked for.
    void write_row(const OrlEvtMessage &message, const OrlEvtAction &action, bool with_header = false) {
        kestrow::write_row(state, message, action, kCallTime, with_header, reporter);
    }

    KestrowState state;
    RecordingReporter reporter;

private:
    FILE *file_;  // owns the descriptor that the state writes through
};

// Every field gets a distinct value, so a column out of order shows up in the row test. The memset
// leaves any field not set here at zero. The severity copy takes four bytes, the terminator
// included.
OrlEvtMessage full_message() {
    OrlEvtMessage m;
    memset(&m, 0, sizeof m);
    m.evtm_time = 1600000000;
    m.evtm_msgnum = 2;
    m.evtm_color = -3;
    m.evtm_attrib = 4;
    m.evtm_token = 5;
    m.evtm_flags = 6;
    m.evtm_type = 7;
    memcpy(m.evtm_severity, "MAJ", 4);
    m.evtm_text = "text";
    m.evtm_node = "node";
    m.evtm_user = "user";
    m.evtm_category = "category";
    m.evtm_source = "source";
    m.evtm_station = "station";
    m.evtm_workload = "workload";
    m.evtm_pinfo = "pinfo";
    m.evtm_bindata = "bindata";
    m.evtm_device = "device";
    m.evtm_udata = "udata";
    m.evtm_tag = "tag";
    return m;
}

// evtact_unread is filled with 'U' and given no terminator. No 'U' column appears in the expected
// row, so that field is not logged.
OrlEvtAction full_action() {
    OrlEvtAction a;
    memset(&a, 0, sizeof a);
    a.evtact_token = 11;
    a.evtact_seqno = 12;
    a.evtact_cr_ti = 13;
    a.evtact_up_ti = 14;
    a.evtact_node = "a_node";
    a.evtact_user = "a_user";
    a.evtact_cr_id = "a_cr_id";
    a.evtact_up_id = "a_up_id";
    a.evtact_cond_rc = -15;
    a.evtact_color = 16;
    a.evtact_attrib = 17;
    a.evtact_flags = 18;
    memset(a.evtact_unread, 'U', sizeof a.evtact_unread);
    strcpy(a.evtact_keyword, "KEYWORD");
    strcpy(a.evtact_severity, "MIN");
    a.evtact_quiet = 'Q';
    a.evtact_audit = 'A';
    a.evtact_simul = 'S';
    a.evtact_status = 'T';
    a.evtact_cond_op = '=';
    strcpy(a.evtact_short_text, "st");
    a.evtact_dest_node = "a_dest";
    a.evtact_station = "a_station";
    a.evtact_text = "a_text";
    a.evtact_category = "a_category";
    a.evtact_source = "a_source";
    a.evtact_runid = "a_runid";
    a.evtact_runpw = "a_runpw";
    return a;
}

OrlEvtMessage empty_message() {
    OrlEvtMessage m;
    memset(&m, 0, sizeof m);
    return m;
}

// The five single-character fields get 'x', so no NUL byte enters the row; the row test at the
// single-character fields shows such bytes are written as they are. Every pointer is null and
// every number is 0.
OrlEvtAction empty_action() {
    OrlEvtAction a;
    memset(&a, 0, sizeof a);
    a.evtact_quiet = a.evtact_audit = a.evtact_simul = a.evtact_status = a.evtact_cond_op = 'x';
    return a;
}

// Built from the buffer's size rather than from a terminator, so NUL bytes written into the row
// are kept.
std::string bytes_of(const kestrow::RowBuffer &buffer) {
    return std::string(buffer.data.get(), buffer.size);
}

// The default width sets no field limit, so the text is read to its terminator. Each column comes
// back with its leading tab.
std::string column_of(const char *text, size_t width = SIZE_MAX) {
    kestrow::RowBuffer buffer;
    EXPECT_TRUE(kestrow::append_column(buffer, text, width));
    return bytes_of(buffer);
}

// One row as the formatter gives it, with LF line ends.
std::string row_of(const OrlEvtMessage &message, const OrlEvtAction &action, uint32_t identifier = 1) {
    // LF line ends are fixed here, so the expected strings hold on every platform.
    kestrow::RowBuffer buffer;
    buffer.line_end = "\n";
    // The buffer starts empty, so the byte count that format_row returns must equal the whole
    // buffer.
    EXPECT_EQ(kestrow::format_row(buffer, identifier, message, action, kCallTime), buffer.size);
    return bytes_of(buffer);
}

// Row without its closing line feed, split into columns.
std::vector<std::string> columns_of(const std::string &row) {
    EXPECT_FALSE(row.empty());
    EXPECT_EQ(row.back(), '\n');
    // Drops only the final line feed; a line-feed byte inside a column stays and splits nothing
    // here.
    return split(row.substr(0, row.size() - 1), '\t');
}

}  // namespace

TEST(KestrowHeader, FourLinesWithFortySevenColumnNames) {
    kestrow::RowBuffer buffer;
    buffer.line_end = "\n";
    ASSERT_GT(kestrow::format_header(buffer), 0u);
    std::vector<std::string> lines = split(bytes_of(buffer), '\n');
    // The header ends with a line end, so splitting on LF gives four lines and an empty fifth.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[0], "# kestrow.dll generated file");
    // Only the form of the second line is fixed, not its text.
    EXPECT_EQ(lines[1].substr(0, 2), "# ");
    EXPECT_GT(lines[1].size(), 2u);
    EXPECT_EQ(lines[2], "# fields are delimited with TABS, all tabs are removed within messages.");

    // The names line is one tab-separated line; its first name carries the "# " of a comment line.
    std::vector<std::string> names = split(lines[3], '\t');
    ASSERT_EQ(names.size(), 47u);
    EXPECT_EQ(names[0], "# UniqueInternalID");
    EXPECT_EQ(names[1], "evtm_time");
    EXPECT_EQ(names[20], "evtm_tag");
    EXPECT_EQ(names[21], "evtact_token");
    EXPECT_EQ(names[39], "evtact_cond_op");
    EXPECT_EQ(names[40], "evtact_dest_node");
    EXPECT_EQ(names[46], "evtact_runpw");
    for (const std::string &name : names)
        EXPECT_FALSE(name.empty());
}

// Numbers are plain decimal, negatives with their sign, and the identifier is padded to eight
// digits.
TEST(KestrowRow, FortyEightColumnsInRecordOrder) {
    const std::vector<std::string> expected = {
        "00000001", "1600000000", "2",         "-3",      "4",          "5",        "6",       "7",
        "MAJ",      "text",       "node",      "user",    "category",   "source",   "station", "workload",
        "pinfo",    "bindata",    "device",    "udata",   "tag",        "11",       "12",      "13",
        "14",       "a_node",     "a_user",    "a_cr_id", "a_up_id",    "-15",      "16",      "17",
        "18",       "KEYWORD",    "MIN",       "Q",       "A",          "S",        "T",       "=",
        "st",       "a_dest",     "a_station", "a_text",  "a_category", "a_source", "a_runid", "a_runpw"};
    EXPECT_EQ(columns_of(row_of(full_message(), full_action())), expected);
}

TEST(KestrowRow, AbsentTextsGiveEmptyColumns) {
    std::vector<std::string> columns = columns_of(row_of(empty_message(), empty_action()));
    ASSERT_EQ(columns.size(), 48u);
    // These are 1-based column numbers of the text columns. The numeric columns and the five
    // single-character columns, 36 to 40, are left out.
    const int text_columns[] = {9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 26,
                                27, 28, 29, 34, 35, 41, 42, 43, 44, 45, 46, 47, 48};
    for (int column : text_columns)
        EXPECT_EQ(columns[column - 1], "") << "column " << column;
    EXPECT_EQ(columns[1], std::to_string(kCallTime)) << "a message time of 0 takes the call time";
}

TEST(KestrowColumn, SanitisesLineAndTabBytesOnly) {
    struct Case {
        std::string text;
        std::string column;
    };
    // Tab, CR, LF, backspace and form feed each become one space, so CR LF gives two spaces. Every
    // other byte, high or control, passes unchanged, and 600 bytes are not cut short.
    const Case cases[] = {
        {"", "\t"},
        {"two words", "\ttwo words"},
        {"a\tb", "\ta b"},
        {"a\r\nb", "\ta  b"},
        {"\b\f", "\t  "},
        {"\x80\xA9\xFF", "\t\x80\xA9\xFF"},
        {"\x01\x07\x1B\x7F\x1A", "\t\x01\x07\x1B\x7F\x1A"},
        {std::string(600, 'z') + "\t", "\t" + std::string(600, 'z') + " "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(column_of(c.text.c_str()), c.column) << c.text;
    // An absent text gives a bare separator.
    EXPECT_EQ(column_of(nullptr), "\t");
}

// The width bounds the read. A field of six bytes with no terminator and width 4 gives "abcd", and
// a NUL before the width ends the text there.
TEST(KestrowColumn, HeldTextStopsAtItsFieldEnd) {
    const char field[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(column_of(field, 4), "\tabcd");
    EXPECT_EQ(column_of("ab\0cd", 5), "\tab");
}

TEST(KestrowRow, IdentifierForms) {
    struct Case {
        uint32_t last_identifier;
        const char *first_column;
        uint32_t after;
    };
    // The identifier is last_identifier plus one, written with at least eight digits. From
    // 4294967295 the unsigned counter wraps to 0, written "00000000".
    const Case cases[] = {
        {0, "00000001", 1},
        {99999998, "99999999", 99999999},
        {99999999, "100000000", 100000000},
        {2147483647, "2147483648", 2147483648u},
        {4294967294u, "4294967295", 4294967295u},
        {4294967295u, "00000000", 0},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh log, so the file's first tab-separated field is this row's
        // identifier; no header is written.
        CapturedLog log;
        log.state.last_identifier = c.last_identifier;
        log.write_row(full_message(), full_action());
        EXPECT_EQ(split(log.contents(), '\t')[0], c.first_column);
        EXPECT_EQ(log.state.last_identifier, c.after);
    }
}

TEST(KestrowRow, MessageTimeAndNegativeNumbers) {
    struct Case {
        int32_t evtm_time;
        std::string logged;
    };
    // A time of 0 takes the call time; -1 and INT32_MIN are written as signed values.
    const Case cases[] = {{0, std::to_string(kCallTime)}, {-1, "-1"}, {-2147483647 - 1, "-2147483648"}, {42, "42"}};
    for (const Case &c : cases) {
        OrlEvtMessage message = full_message();
        message.evtm_time = c.evtm_time;
        EXPECT_EQ(columns_of(row_of(message, full_action()))[1], c.logged);
    }
}

TEST(KestrowRow, SingleCharacterFieldsAreWrittenAsTheirBytes) {
    OrlEvtAction action = full_action();
    action.evtact_quiet = '\0';
    action.evtact_audit = '\t';
    action.evtact_cond_op = '\n';
    std::string contents = row_of(full_message(), action);
    // After "MIN" comes the NUL byte of quiet. Then a separator, the tab byte of audit and the
    // next separator give three tabs in a row. The LF byte of cond_op follows the separator before
    // "st".
    std::string expected_middle = std::string("\tMIN\t") + '\0' + "\t\t\tS\tT\t\n\tst\t";
    EXPECT_NE(contents.find(expected_middle), std::string::npos);
    std::vector<std::string> lines = split(contents, '\n');
    // The final LF leaves an empty third element.
    ASSERT_EQ(lines.size(), 3u) << "the line-feed byte ends a line inside the row";
    EXPECT_EQ(split(lines[0], '\t').size() + split(lines[1], '\t').size() - 1, 49u) << "the tab byte adds one column";
}

// What text mode used to make of each line feed on Windows: every one,
// also a line-feed byte in a single-character column, is stored as CR LF;
// nothing else changes.
TEST(KestrowRow, CarriageReturnLineEndsStandForEachLineFeed) {
    OrlEvtAction action = full_action();
    action.evtact_cond_op = '\n';
    std::string with_line_feeds = row_of(full_message(), action);
    kestrow::RowBuffer buffer;
    buffer.line_end = "\r\n";
    ASSERT_GT(kestrow::format_header(buffer), 0u);
    std::string header = bytes_of(buffer);
    // The row goes after the header in the same buffer, and is then cut out by skipping the
    // header's size.
    ASSERT_GT(kestrow::append_row(buffer, 1, full_message(), action, kCallTime), 0u);
    std::string row = bytes_of(buffer).substr(header.size());

    std::string expected_row;
    // Every LF of the LF row, the cond_op byte included, must become CR LF.
    for (char c : with_line_feeds)
        expected_row += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(row, expected_row);
    std::vector<std::string> lines = split(header, '\n');
    ASSERT_EQ(lines.size(), 5u);
    // Each of the four header lines ends in CR before its LF.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i].back(), '\r') << "header line " << i;
}

// Header and row reach the file in one write, with the platform's line ends.
TEST(KestrowRow, HeaderAndRowReachTheFileAsFormatted) {
    CapturedLog log;
    log.write_row(full_message(), full_action(), true);
    // The expected bytes use the buffer's default line end, the platform's own.
    kestrow::RowBuffer expected;
    kestrow::format_header(expected);
    kestrow::append_row(expected, 1, full_message(), full_action(), kCallTime);
    std::string contents = log.contents();
    EXPECT_EQ(contents, bytes_of(expected));
    EXPECT_EQ(contents.substr(contents.size() - strlen(kestrow_test::kLineEnd)), kestrow_test::kLineEnd);
    // The first row takes identifier 1 from a fresh state and raises no report.
    EXPECT_EQ(log.state.last_identifier, 1u);
    EXPECT_TRUE(log.reporter.events.empty());
}

TEST(KestrowRow, FailedWriteIsReportedAndItsIdentifierStaysUsed) {
    kestrow_test::TempDir dir;
    std::string path = dir.file("readonly.txt");
    kestrow_test::write_file(path, "");
    KestrowState state;
    state.log_path = path;
    // A read-only descriptor makes every append fail.
    state.log_descriptor = kestrow_test::open_read_only(path);
    ASSERT_GE(state.log_descriptor, 0);
    RecordingReporter reporter;
    kestrow::write_row(state, full_message(), full_action(), kCallTime, true, reporter);
    kestrow::write_row(state, full_message(), full_action(), kCallTime, false, reporter);
    kestrow_test::close_descriptor(state.log_descriptor);

    // Two failed writes still use up identifiers 1 and 2, with one warning for each.
    EXPECT_EQ(state.last_identifier, 2u);
    ASSERT_EQ(reporter.events.size(), 2u);
    for (const auto &event : reporter.events) {
        EXPECT_EQ(event.first, EventType::warning);
        EXPECT_EQ(event.second, "Could not write to file ' " + path + " '.");
    }
}

TEST(KestrowPurgePhrase, WholeTextMatchedIgnoringLetterCase) {
    struct Case {
        const char *text;
        bool purges;
    };
    // Only the exact phrase matches, in any letter case. A space before or after it, a tab for a
    // space, a cut-short or longer text, an empty text or no text at all does not match.
    const Case cases[] = {
        {"Kestrow start purging file", true},
        {"KESTROW START PURGING FILE", true},
        {"kEsTrOw StArT pUrGiNg FiLe", true},
        {"Kestrow start purging file ", false},
        {" Kestrow start purging file", false},
        {"Kestrow start purging file now", false},
        {"Kestrow start purging fil", false},
        {"Kestrow\tstart purging file", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kestrow::is_purge_phrase(c.text), c.purges) << (c.text ? c.text : "(absent)");
}
