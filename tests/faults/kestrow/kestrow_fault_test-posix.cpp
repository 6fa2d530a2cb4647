// The exit module under faults that only Linux has: a size limit standing
// for a full disk, a directory without write permission, and the open log
// deleted, replaced, renamed or its directory removed (Windows refuses all
// four while the module holds the file: kestrow_fault_test-win32.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include "tests/faults/kestrow/kestrow_fault_fixture.h"

namespace kestrowfaults {

const char kLogDirIsAFileError[] = "Not a directory";
const char kLogFileIsADirectoryError[] = "Is a directory";

// A host that drops root's rights loads its own copy of the module from the
// scratch folder: the build folder may lie where only root can go.
std::vector<std::string> fault_host_argv(const std::string &scratch, int start, bool as_nobody) {
    std::string module = KESTROW_PATH;
    if (as_nobody) {
        module = scratch + "/kestrow.so";
        std::error_code error;
        std::filesystem::copy_file(KESTROW_PATH, module, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            ADD_FAILURE() << "cannot copy the module: " << error.message();
            return {};
        }
        chmod(module.c_str(), 0755);
    }
    std::vector<std::string> argv = {FAULT_HOST_PATH, module, scratch + "/events_" + std::to_string(start)};
    if (as_nobody)
        argv.push_back("--as-nobody");
    return argv;
}

namespace {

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

}  // namespace

// Under TMPDIR when every user may pass through it, else under /tmp.
std::string make_scratch_for_everyone() {
    std::string base = "/tmp";
    const char *tmpdir = getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0' && reachable_by_everyone(tmpdir))
        base = tmpdir;
    std::string pattern = base + "/kestrow-faults-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        return "";
    return pattern;
}

namespace {

void remove_tree(const std::string &path) {
    testsupport::remove_tree(path);
}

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
        {"no room before the first row", 0, 0}, {"room for part of the header", 0, 40},
        {"no room between rows", 2, 0},         {"room for part of an identifier", 2, 4},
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

// Without write permission on the directory (the host without root's
// rights): the call reports it and returns; mended, rows begin.
TEST_F(KestrowFaults, ReadOnlyDirectoryIsReportedUntilMended) {
    chmod(logs_.c_str(), 0555);
    start_host(true);
    EXPECT_EQ(row("refused"), std::vector<std::string>{open_failed("Permission denied")});
    chmod(logs_.c_str(), 0777);
    expect_first_row_after_mending();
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
        start_with_two_rows();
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

}  // namespace
}  // namespace kestrowfaults
