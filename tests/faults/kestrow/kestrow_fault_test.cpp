// The exit module under faults, run inside a host process of its own
// (fault_host): a full log directory, a directory that cannot be used, a log
// file deleted, replaced or renamed while open, a row cut short in the file,
// and the host killed at random moments. Linux only: size limits, file
// deletion while open and SIGKILL are POSIX matters (Windows forbids
// deleting or renaming the open log by its sharing mode).
#include <gtest/gtest.h>

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/config.h"
#include "tests/support/process.h"

namespace {

using testsupport::ChildProcess;
using testsupport::read_file;

const char kWholeRowEnd[] = "end";  // the host's last column
const int kColumns = 48;
const int kTextColumn = 9;

std::vector<std::string> split(const std::string &text, char separator) {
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

LogLine classify(const std::string &line) {
    LogLine l;
    if (!line.empty() && line[0] == '#') {
        l.kind = LogLine::header;
        return l;
    }
    std::vector<std::string> columns = split(line, '\t');
    if (columns.size() != static_cast<size_t>(kColumns) || columns.back() != kWholeRowEnd ||
        columns[0].size() < 8 || columns[0].find_first_not_of("0123456789") != std::string::npos)
        return l;
    l.kind = LogLine::row;
    l.identifier = strtoul(columns[0].c_str(), nullptr, 10);
    l.text = columns[kTextColumn];
    return l;
}

std::vector<LogLine> lines_of_file(const std::string &contents) {
    std::vector<LogLine> lines;
    std::vector<std::string> raw = split(contents, '\n');
    if (!raw.empty() && raw.back().empty())
        raw.pop_back();
    for (const std::string &line : raw)
        lines.push_back(classify(line));
    return lines;
}

std::vector<LogLine> rows_of(const std::vector<LogLine> &lines) {
    std::vector<LogLine> rows;
    for (const LogLine &l : lines) {
        if (l.kind == LogLine::row)
            rows.push_back(l);
    }
    return rows;
}

// The identifiers of whole rows go up from line to line: none is repeated.
void expect_identifiers_rise(const std::vector<LogLine> &lines, const std::string &what) {
    unsigned long previous = 0;
    for (const LogLine &l : rows_of(lines)) {
        EXPECT_GT(l.identifier, previous) << what << ": row " << l.text.substr(0, 40);
        previous = l.identifier;
    }
}

unsigned long identifier_of(const std::vector<LogLine> &lines, const std::string &text) {
    for (const LogLine &l : lines) {
        if (l.kind == LogLine::row && l.text == text)
            return l.identifier;
    }
    return 0;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

void remove_tree(const std::string &path) {
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Whether every user may pass through each folder on the way to `path`.
bool reachable_by_everyone(const std::string &path) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::canonical(path, error);
    if (error)
        return false;
    for (;; folder = folder.parent_path()) {
        struct stat status;
        if (stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
        if (folder == folder.root_path())
            return true;
    }
}

// A fresh scratch folder that a host without root's rights can reach: under
// TMPDIR when every user may pass through it, else under /tmp.
std::string make_scratch_for_everyone() {
    std::string base = "/tmp";
    const char *tmpdir = getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0' && reachable_by_everyone(tmpdir))
        base = tmpdir;
    std::string pattern = base + "/kestrow-faults-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        return "";
    chmod(pattern.c_str(), 0755);
    return pattern;
}

// The module takes whole seconds from the clock: waits until the next one.
void wait_for_next_second() {
    time_t now = time(nullptr);
    while (time(nullptr) == now)
        testsupport::sleep_seconds(0.01);
}

class KestrowFaults : public ::testing::Test {
protected:
    void SetUp() override { make_scratch(); }
    void TearDown() override {
        host_.kill();
        remove_tree(scratch_);
    }

    // A fresh scratch directory with an empty, writable log directory named
    // by LogDir; open to every user, for a host without root's rights.
    void make_scratch() {
        if (!scratch_.empty()) {
            host_.kill();
            remove_tree(scratch_);
        }
        scratch_ = make_scratch_for_everyone();
        ASSERT_FALSE(scratch_.empty());
        logs_ = scratch_ + "/logs";
        ASSERT_EQ(mkdir(logs_.c_str(), 0777), 0);
        chmod(logs_.c_str(), 0777);
        ASSERT_TRUE(testsupport::set_kestrow_log_dir(scratch_, logs_));
        starts_ = 0;
    }

    // A host that drops root's rights loads its own copy of the module from
    // the scratch folder: the build folder may lie where only root can go.
    void start_host(bool as_nobody = false) {
        ++starts_;
        out_ = scratch_ + "/host_out_" + std::to_string(starts_);
        err_ = scratch_ + "/host_err_" + std::to_string(starts_);
        std::string module = KESTROW_PATH;
        if (as_nobody) {
            module = scratch_ + "/kestrow.so";
            std::error_code error;
            std::filesystem::copy_file(KESTROW_PATH, module, std::filesystem::copy_options::overwrite_existing, error);
            ASSERT_FALSE(error) << "cannot copy the module: " << error.message();
            chmod(module.c_str(), 0755);
        }
        std::vector<std::string> argv = {FAULT_HOST_PATH, module, scratch_ + "/events_" + std::to_string(starts_)};
        if (as_nobody)
            argv.push_back("--as-nobody");
        ASSERT_TRUE(host_.start(argv, out_, err_));
        commands_ = 0;
        seen_ = 0;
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
            if (host_.wait(0) != -1) {
                ADD_FAILURE() << "the host ended before answering " << line << "; its standard error: "
                              << read_file(err_);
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

    std::string log_path() const { return logs_ + "/kestrow.txt"; }
    std::vector<LogLine> log_lines() const { return lines_of_file(read_file(log_path())); }
    off_t log_size() const {
        struct stat status;
        return stat(log_path().c_str(), &status) == 0 ? status.st_size : -1;
    }
    std::string write_failed() const { return "Could not write to file ' " + log_path() + " '."; }
    std::string open_failed(const std::string &error) const {
        return "Could not open file ' " + log_path() + " '. The error was: " + error + ".";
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

// RLIMIT_FSIZE stands for a full disk: writes beyond it fail, after taking
// what fits. Every failed row gives one warning and leaves no piece behind;
// once there is room, rows go on with the identifiers after the failed ones.
TEST_F(KestrowFaults, FullDirectoryLosesOnlyTheRowsThatFailed) {
    struct Case {
        const char *what;
        int rows_before;
        long room;  // bytes allowed beyond the file's size
    };
    const Case cases[] = {
        {"no room before the first row", 0, 0},
        {"room for part of the header", 0, 40},
        {"no room between rows", 2, 0},
        {"room for part of an identifier", 2, 4},
        {"room for part of a row", 2, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_scratch();
        start_host();
        for (int i = 0; i < c.rows_before; ++i)
            EXPECT_TRUE(row("a" + std::to_string(i)).empty());
        std::string before = read_file(log_path());
        command("limit " + std::to_string(static_cast<long>(before.size()) + c.room));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(row("b" + std::to_string(i)), std::vector<std::string>{write_failed()});
        EXPECT_EQ(read_file(log_path()), before) << "no piece of a failed row stays";
        command("unlimit");
        EXPECT_TRUE(row("c0").empty());
        EXPECT_TRUE(row("c1").empty());

        std::vector<LogLine> lines = log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].kind, LogLine::header);
        for (const LogLine &l : lines)
            EXPECT_NE(l.kind, LogLine::piece);
        std::vector<LogLine> rows = rows_of(lines);
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows_before) + 2);
        EXPECT_EQ(identifier_of(lines, "c0"), static_cast<unsigned long>(c.rows_before) + 4)
            << "the failed rows' identifiers stay used";
        EXPECT_EQ(identifier_of(lines, "c1"), static_cast<unsigned long>(c.rows_before) + 5);
    }
}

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
        {"missing", [](const std::string &logs) { rmdir(logs.c_str()); }, "No such file or directory",
         [](const std::string &logs) { mkdir(logs.c_str(), 0777); }},
        {"a file instead of a directory",
         [](const std::string &logs) {
             rmdir(logs.c_str());
             testsupport::write_file(logs, "not a directory\n");
         },
         "Not a directory",
         [](const std::string &logs) {
             unlink(logs.c_str());
             mkdir(logs.c_str(), 0777);
         }},
        {"read-only", [](const std::string &logs) { chmod(logs.c_str(), 0555); }, "Permission denied",
         [](const std::string &logs) { chmod(logs.c_str(), 0777); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_scratch();
        c.spoil(logs_);
        start_host(true);
        EXPECT_EQ(row("refused"), std::vector<std::string>{open_failed(c.error)});
        c.mend(logs_);
        chmod(logs_.c_str(), 0777);
        wait_for_next_second();
        EXPECT_TRUE(row("accepted").empty());
        std::vector<LogLine> lines = log_lines();
        EXPECT_EQ(identifier_of(lines, "accepted"), 1ul) << "a call that found no log consumed nothing";
        EXPECT_EQ(rows_of(lines).size(), 1u);
    }
}

// The whole directory removed while the log is open: rows go on into the
// open file, whose name is gone; the module reports each second that it
// cannot make the file anew, and once the directory is back it does so and
// copies those rows over.
TEST_F(KestrowFaults, DirectoryRemovedAfterOpeningLosesNoRow) {
    start_host();
    row("a0");
    wait_for_next_second();
    row("a1");  // the first call of a second finds the file still named
    remove_tree(logs_);
    EXPECT_LE(row("b0").size(), 1u) << "at most the report of a second just begun";
    wait_for_next_second();
    time_t second = time(nullptr);
    EXPECT_EQ(row("b1"), std::vector<std::string>{open_failed("No such file or directory")});
    std::vector<std::string> b2_warnings = row("b2");
    if (time(nullptr) == second) {
        EXPECT_TRUE(b2_warnings.empty()) << "one attempt per second";
    }
    ASSERT_EQ(mkdir(logs_.c_str(), 0777), 0);
    wait_for_next_second();
    EXPECT_TRUE(row("c0").empty());
    row("c1");

    std::vector<LogLine> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].kind, LogLine::header);
    for (const LogLine &l : lines)
        EXPECT_NE(l.kind, LogLine::piece);
    const char *const after_removal[] = {"b0", "b1", "b2", "c0", "c1"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(identifier_of(lines, after_removal[i]), 3 + i) << after_removal[i];
    expect_identifiers_rise(lines, "new file");
}

// Deleted, or another file renamed onto its name: within a second the log
// path holds a new file with the rows written meanwhile, numbered on.
TEST_F(KestrowFaults, DeletedOrReplacedFileLosesNoRow) {
    struct Case {
        const char *what;
        const char *replacement;  // nullptr: deleted
    };
    const Case cases[] = {{"deleted", nullptr}, {"replaced", "# a file of its own\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_scratch();
        start_host();
        row("a0");
        row("a1");
        wait_for_next_second();
        row("a2");  // the first call of a second finds the file still named
        if (c.replacement == nullptr) {
            ASSERT_EQ(unlink(log_path().c_str()), 0);
        } else {
            std::string other = logs_ + "/other.txt";
            testsupport::write_file(other, c.replacement);
            ASSERT_EQ(rename(other.c_str(), log_path().c_str()), 0);
        }
        // The new file is made at the first call of the next second (or of
        // a later one, should this machine stall).
        std::vector<std::string> information;
        for (const char *text : {"b0", "b1", "-", "c0", "c1"}) {
            if (text[0] == '-') {
                wait_for_next_second();
                continue;
            }
            std::vector<std::string> reply = command(std::string("row ") + text);
            for (const std::string &entry : information_of(reply))
                information.push_back(entry);
        }
        ASSERT_EQ(information.size(), 1u);
        EXPECT_EQ(information[0].rfind("The file ' " + log_path() + " ' was opened, last id was ", 0), 0u)
            << information[0];

        std::string contents = read_file(log_path());
        if (c.replacement != nullptr) {
            EXPECT_EQ(contents.rfind(c.replacement, 0), 0u) << "appended to what was there";
        }
        std::vector<LogLine> lines = lines_of_file(contents);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].kind, LogLine::header);
        for (const LogLine &l : lines)
            EXPECT_NE(l.kind, LogLine::piece);
        EXPECT_EQ(identifier_of(lines, "b0"), 4ul);
        EXPECT_EQ(identifier_of(lines, "b1"), 5ul);
        EXPECT_EQ(identifier_of(lines, "c0"), 6ul);
        EXPECT_EQ(identifier_of(lines, "c1"), 7ul);
        expect_identifiers_rise(lines, "new file");
    }
}

// Renamed: the file is the same and keeps every row under its new name; the
// module writes on into it until it is loaded anew.
TEST_F(KestrowFaults, RenamedFileKeepsItsRows) {
    start_host();
    row("a0");
    std::string renamed = logs_ + "/kestrow.old";
    ASSERT_EQ(rename(log_path().c_str(), renamed.c_str()), 0);
    EXPECT_TRUE(row("b0").empty());
    wait_for_next_second();
    EXPECT_TRUE(row("b1").empty());
    std::vector<LogLine> lines = lines_of_file(read_file(renamed));
    EXPECT_EQ(identifier_of(lines, "a0"), 1ul);
    EXPECT_EQ(identifier_of(lines, "b0"), 2ul);
    EXPECT_EQ(identifier_of(lines, "b1"), 3ul);
    EXPECT_EQ(log_size(), -1) << "nothing made at the old name";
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
        make_scratch();
        start_host();
        row("a0");
        row("a1");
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
    const int kCycles = 50;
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
