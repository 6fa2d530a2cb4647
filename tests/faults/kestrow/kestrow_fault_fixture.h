// The exit module under faults: each case runs the real module inside a
// host process of its own (fault_host) and reads kestrow.txt afterwards.
#ifndef TESTS_FAULTS_KESTROW_KESTROW_FAULT_FIXTURE_H
#define TESTS_FAULTS_KESTROW_KESTROW_FAULT_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/config.h"
#include "tests/support/process.h"

namespace kestrowfaults {

using testsupport::ChildProcess;
using testsupport::read_file;

const char kWholeRowEnd[] = "end";  // the host's last column
const int kColumns = 48;
const int kTextColumn = 9;

inline std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// One line of kestrow.txt: the header's, a whole row, or a piece of one.
struct LogLine {
    enum Kind { header, row, piece } kind = piece;
    unsigned long identifier = 0;
    std::string text;
};

inline LogLine classify(std::string line) {
    LogLine l;
    if (!line.empty() && line.back() == '\r')  // Windows ends lines in CR LF
        line.pop_back();
    if (!line.empty() && line[0] == '#') {
        l.kind = LogLine::header;
        return l;
    }
    std::vector<std::string> columns = split(line, '\t');
    if (columns.size() != static_cast<size_t>(kColumns) || columns.back() != kWholeRowEnd || columns[0].size() < 8 ||
        columns[0].find_first_not_of("0123456789") != std::string::npos)
        return l;
    l.kind = LogLine::row;
    l.identifier = strtoul(columns[0].c_str(), nullptr, 10);
    l.text = columns[kTextColumn];
    return l;
}

inline std::vector<LogLine> lines_of_file(const std::string &contents) {
    std::vector<LogLine> lines;
    std::vector<std::string> raw = split(contents, '\n');
    if (!raw.empty() && raw.back().empty())
        raw.pop_back();
    for (const std::string &line : raw)
        lines.push_back(classify(line));
    return lines;
}

inline std::vector<LogLine> rows_of(const std::vector<LogLine> &lines) {
    std::vector<LogLine> rows;
    for (const LogLine &l : lines) {
        if (l.kind == LogLine::row)
            rows.push_back(l);
    }
    return rows;
}

inline int pieces_in(const std::vector<LogLine> &lines) {
    int pieces = 0;
    for (const LogLine &l : lines)
        pieces += l.kind == LogLine::piece;
    return pieces;
}

// The identifiers of whole rows go up from line to line: none is repeated.
inline void expect_identifiers_rise(const std::vector<LogLine> &lines, const std::string &what) {
    unsigned long previous = 0;
    for (const LogLine &l : rows_of(lines)) {
        EXPECT_GT(l.identifier, previous) << what << ": row " << l.text.substr(0, 40);
        previous = l.identifier;
    }
}

inline unsigned long identifier_of(const std::vector<LogLine> &lines, const std::string &text) {
    for (const LogLine &l : lines) {
        if (l.kind == LogLine::row && l.text == text)
            return l.identifier;
    }
    return 0;
}

// The module takes whole seconds from the clock: waits until the next one.
inline void wait_for_next_second() {
    time_t now = time(nullptr);
    while (time(nullptr) == now)
        testsupport::sleep_seconds(0.01);
}

// "TAG-<i>-<length>-xxx": "TAG-<i>", when the text is whole.
inline std::string label_of(const std::string &text) {
    std::vector<std::string> parts = split(text, '-');
    if (parts.size() != 4 || text.size() != strtoul(parts[2].c_str(), nullptr, 10))
        return "not whole: " + text;
    return parts[0] + "-" + parts[1];
}

// The C library's texts for a LogDir that is a file, and for a directory
// standing where the log file should be (the platform's test file).
extern const char kLogDirIsAFileError[];
extern const char kLogFileIsADirectoryError[];

// The host's command line: the platform's own (fault_host-*.cpp). `start`
// numbers the host's runs within a case; `as_nobody` drops root's rights
// where the host can.
std::vector<std::string> fault_host_argv(const std::string &scratch, int start, bool as_nobody);

// A fresh scratch folder that a host without root's rights can reach,
// wherever the build folder lies (the platform's file).
std::string make_scratch_for_everyone();

class KestrowFaults : public ::testing::Test {
protected:
    void SetUp() override { make_scratch(); }
    void TearDown() override {
        host_.kill();
        testsupport::remove_tree(scratch_);
    }

    // A fresh scratch directory with an empty, writable log directory named
    // by LogDir (`logs_under`, else the scratch directory); open to every
    // user, for a host without root's rights.
    void make_scratch(const std::string &logs_under = "") {
        if (!scratch_.empty()) {
            host_.kill();
            testsupport::remove_tree(scratch_);
        }
        scratch_ = make_scratch_for_everyone();
        ASSERT_FALSE(scratch_.empty());
        namespace fs = std::filesystem;
        fs::permissions(scratch_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        logs_ = (logs_under.empty() ? scratch_ : logs_under) + testsupport::kPathSeparator + "logs";
        ASSERT_TRUE(fs::create_directory(logs_));
        fs::permissions(logs_, fs::perms::all);
        ASSERT_TRUE(testsupport::set_kestrow_log_dir(scratch_, logs_));
        starts_ = 0;
    }

    void start_host(bool as_nobody = false) {
        ++starts_;
        out_ = scratch_ + testsupport::kPathSeparator + "host_out_" + std::to_string(starts_);
        err_ = scratch_ + testsupport::kPathSeparator + "host_err_" + std::to_string(starts_);
        std::vector<std::string> argv = fault_host_argv(scratch_, starts_, as_nobody);
        ASSERT_FALSE(argv.empty()) << "cannot prepare the host";
        ASSERT_TRUE(host_.start(argv, out_, err_));
        commands_ = 0;
        seen_ = 0;
    }

    // A case's start in a fresh scratch folder: a host and two rows, a0 and a1.
    void start_with_two_rows() {
        make_scratch();
        start_host();
        row("a0");
        row("a1");
    }

    // Sends one command and waits for its "done"; returns the lines that the
    // host wrote for it.
    std::vector<std::string> command(const std::string &line) {
        EXPECT_TRUE(host_.write_input(line + "\n"));
        ++commands_;
        double deadline = testsupport::seconds_now() + 30;
        std::vector<std::string> lines;
        while (testsupport::seconds_now() < deadline) {
            lines = split(read_file(out_), '\n');
            if (!lines.empty() && lines.back().empty())
                lines.pop_back();
            int done = 0;
            for (const std::string &l : lines)
                done += l == "done";
            if (done == commands_)
                break;
            // A host that has ended will never answer: say why at once.
            if (host_.wait(0) != -1) {
                ADD_FAILURE() << "the host ended before answering " << line
                              << "; its standard error: " << read_file(err_);
                break;
            }
            testsupport::sleep_seconds(0.002);
        }
        std::vector<std::string> reply(lines.begin() + static_cast<long>(seen_), lines.end());
        seen_ = lines.size();
        EXPECT_FALSE(reply.empty() || reply.back() != "done") << "no answer to " << line;
        if (!reply.empty())
            reply.pop_back();
        return reply;
    }

    // One call: the warnings it gave, after checking that it returned.
    std::vector<std::string> row(const std::string &text) {
        std::vector<std::string> reply = command("row " + text);
        EXPECT_FALSE(reply.empty());
        if (!reply.empty()) {
            EXPECT_EQ(reply.back(), "returned " + text);
        }
        std::vector<std::string> warnings;
        for (const std::string &l : reply) {
            if (l.rfind("event warning ", 0) == 0)
                warnings.push_back(l.substr(14));
        }
        return warnings;
    }

    std::vector<std::string> information_of(const std::vector<std::string> &reply) {
        std::vector<std::string> found;
        for (const std::string &l : reply) {
            if (l.rfind("event information ", 0) == 0)
                found.push_back(l.substr(18));
        }
        return found;
    }

    std::string log_path() const { return logs_ + testsupport::kPathSeparator + "kestrow.txt"; }
    std::vector<LogLine> log_lines() const { return lines_of_file(read_file(log_path())); }
    // Once what kept the log from opening is mended, the next second's call
    // opens it, and its row is the first: a call that found no log
    // consumed no identifier.
    void expect_first_row_after_mending() {
        wait_for_next_second();
        EXPECT_TRUE(row("accepted").empty());
        std::vector<LogLine> lines = log_lines();
        EXPECT_EQ(identifier_of(lines, "accepted"), 1ul) << "a call that found no log consumed nothing";
        EXPECT_EQ(rows_of(lines).size(), 1u);
    }
    long long log_size() const {
        std::error_code error;
        auto size = std::filesystem::file_size(log_path(), error);
        return error ? -1 : static_cast<long long>(size);
    }
    std::string write_failed() const { return "Could not write to file ' " + log_path() + " '."; }
    std::string open_failed(const std::string &error) const { return open_failed_at(log_path(), error); }
    static std::string open_failed_at(const std::string &path, const std::string &error) {
        return "Could not open file ' " + path + " '. The error was: " + error + ".";
    }

    ChildProcess host_;
    std::string scratch_;
    std::string logs_;
    std::string out_;
    std::string err_;
    int starts_ = 0;
    int commands_ = 0;
    size_t seen_ = 0;
};

}  // namespace kestrowfaults

#endif
