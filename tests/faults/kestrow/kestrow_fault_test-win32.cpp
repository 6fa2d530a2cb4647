// The exit module under faults that Windows has, and the Windows way to
// cause those of Linux: a full disk (a small file system that the test
// command mounts and names in KESTROW_FAULT_SMALL_DISK), another program
// holding kestrow.txt with or without sharing, the read-only attribute, a
// byte-range lock, LogDir's forms of a path, and the open log that cannot
// be deleted, renamed, replaced or have its folder removed.
//
// Cases of Linux that have no Windows meaning: a limit on the size of a
// process's files (Windows has none; a full disk is the Windows form), and
// rows lost in a deleted or replaced file (Windows refuses the deletion).
#include <windows.h>

#include <filesystem>
#include <algorithm>
#include <random>
#include <set>

#include "tests/faults/kestrow/kestrow_fault_fixture.h"
#include "tests/support/rounds.h"

namespace kestrowfaults {

// The C runtime maps the path not found to ENOENT, and a directory opened
// as a file (access denied) to EACCES.
const char kLogDirIsAFileError[] = "No such file or directory";
const char kLogFileIsADirectoryError[] = "Permission denied";

// A copy run by another user names its own copies of the programs.
std::string program_path(const char *variable, const char *built) {
    const char *copy = getenv(variable);
    return testsupport::native_path(copy != nullptr && *copy != '\0' ? copy : built);
}

std::vector<std::string> fault_host_argv(const std::string &, int, bool) {
    return {program_path("KESTROW_FAULT_HOST", FAULT_HOST_PATH), program_path("KESTROW_MODULE", KESTROW_PATH)};
}

// The cases that another user runs make their own copies (see
// run_as_root_under_wine.sh), so any scratch folder will do.
std::string make_scratch_for_everyone() {
    return testsupport::make_temp_dir();
}

namespace {

namespace fs = std::filesystem;

// Another program's handle on a file.
class Holder {
public:
    ~Holder() { release(); }
    bool hold(const std::string &path, DWORD access, DWORD share) {
        handle_ = CreateFileA(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
    }
    void release() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    // The whole file as this handle reads it now.
    std::string contents() const {
        std::string all;
        LARGE_INTEGER zero{};
        SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN);
        char block[1 << 16];
        DWORD got = 0;
        while (ReadFile(handle_, block, sizeof block, &got, nullptr) && got > 0)
            all.append(block, got);
        return all;
    }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

bool set_read_only(const std::string &path, bool read_only) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
    return SetFileAttributesA(path.c_str(), attributes) != 0;
}

// Whether the system refuses to write a file with the read-only attribute:
// Wine keeps the attribute as the file's write permission bits, which root
// does not need.
bool read_only_attribute_is_enforced(const std::string &folder) {
    std::string probe = folder + "\\read_only_probe";
    testsupport::write_file(probe, "probe");
    set_read_only(probe, true);
    HANDLE handle = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool refused = handle == INVALID_HANDLE_VALUE;
    if (!refused)
        CloseHandle(handle);
    set_read_only(probe, false);
    DeleteFileA(probe.c_str());
    return refused;
}

// Whether a byte-range lock of one handle keeps another from writing there.
bool byte_range_locks_are_enforced(const std::string &folder) {
    std::string probe = folder + "\\lock_probe";
    Holder locker, writer;
    if (!locker.hold(probe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE) ||
        !writer.hold(probe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE))
        return false;
    OVERLAPPED whole{};
    LockFileEx(locker.handle(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
    DWORD written = 0;
    bool refused = !WriteFile(writer.handle(), "x", 1, &written, nullptr);
    locker.release();
    writer.release();
    DeleteFileA(probe.c_str());
    return refused;
}

// Fills the file system that holds `folder` until a write fails; the
// filler stays until it is deleted.
void fill_disk(const std::string &folder) {
    Holder filler;
    ASSERT_TRUE(filler.hold(folder + "\\filler", GENERIC_WRITE, 0));
    std::string block(1 << 16, 'f');
    DWORD written = 0;
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (WriteFile(filler.handle(), block.data(), static_cast<DWORD>(size), &written, nullptr) &&
               written == size) {
        }
    }
}

class KestrowFaultsOnWindows : public KestrowFaults {
protected:
    // Calls until one writes its row: the retry gate lets an attempt
    // through a second or more after the last failure. The identifiers of
    // the rows written, in order of calling, and how many calls were made.
    std::vector<std::string> rows_until_one_lands(const std::string &tag, int *calls) {
        std::vector<std::string> landed;
        for (int i = 0; i < 20; ++i) {
            std::string text = tag + std::to_string(i);
            std::vector<std::string> warnings = row(text);
            ++*calls;
            if (identifier_of(log_lines(), text) != 0) {
                landed.push_back(text);
                return landed;
            }
            for (const std::string &w : warnings)
                EXPECT_EQ(w, open_failed("Permission denied"));
            wait_for_next_second();
        }
        return landed;
    }
};

// A full disk: each failed row gives one warning and leaves no piece; once
// there is room, rows go on with the identifiers after the failed ones. A
// disk gives room in whole clusters (here the small file system's pages),
// so "room for so many bytes" is the slack of the log's last page, which
// the rows before the first failure fill.
TEST_F(KestrowFaultsOnWindows, FullDiskLosesOnlyTheRowsThatFailed) {
    const char *disk = getenv("KESTROW_FAULT_SMALL_DISK");
    if (disk == nullptr || *disk == '\0')
        GTEST_SKIP()
            << "needs a small file system of its own (KESTROW_FAULT_SMALL_DISK): run as kestrow_fault_tests_full_disk";
    const std::string small = testsupport::native_path(disk);
    struct Case {
        const char *what;
        int rows_before;
    };
    const Case cases[] = {{"full before the first row", 0}, {"full after some rows", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::remove_tree(small + "\\logs");
        make_scratch(small);
        start_host();
        for (int i = 0; i < c.rows_before; ++i)
            EXPECT_TRUE(row("a" + std::to_string(i)).empty());
        fill_disk(small);
        // Rows of one length go on into the slack of the last page until one fails.
        int written = c.rows_before;
        std::string before = read_file(log_path());
        std::vector<std::string> warnings;
        for (int i = 100; i < 400 && warnings.empty(); ++i) {
            before = read_file(log_path());
            warnings = row("b" + std::to_string(i));
            ++written;
        }
        ASSERT_EQ(warnings, std::vector<std::string>{write_failed()});
        EXPECT_EQ(read_file(log_path()), before) << "no piece of a failed row stays";
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(row("f" + std::to_string(i)), std::vector<std::string>{write_failed()});
            ++written;
        }
        EXPECT_EQ(read_file(log_path()), before) << "no piece of a failed row stays";
        ASSERT_TRUE(fs::remove(small + "\\filler"));
        EXPECT_TRUE(row("c0").empty());
        EXPECT_TRUE(row("c1").empty());

        std::vector<LogLine> lines = log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].kind, LogLine::header);
        EXPECT_EQ(pieces_in(lines), 0);
        EXPECT_EQ(identifier_of(lines, "c0"), static_cast<unsigned long>(written) + 1)
            << "the failed rows' identifiers stay used";
        EXPECT_EQ(identifier_of(lines, "c1"), static_cast<unsigned long>(written) + 2);
        expect_identifiers_rise(lines, "after the full disk");
        host_.kill();
        testsupport::remove_tree(small + "\\logs");
    }
}

// While the module holds kestrow.txt, Windows refuses to delete it, rename
// it, rename another file onto it or remove its folder (the module shares
// the file for reading and writing but not for deletion); rows go on.
TEST_F(KestrowFaultsOnWindows, OpenLogCannotBeDeletedRenamedReplacedOrItsFolderRemoved) {
    struct Case {
        const char *what;
        bool (*attempt)(const std::string &logs, const std::string &log);
    };
    const Case cases[] = {
        {"deleted", [](const std::string &, const std::string &log) { return DeleteFileA(log.c_str()) != 0; }},
        {"renamed",
         [](const std::string &logs, const std::string &log) {
             return MoveFileA(log.c_str(), (logs + "\\kestrow.old").c_str()) != 0;
         }},
        {"replaced",
         [](const std::string &logs, const std::string &log) {
             std::string other = logs + "\\other.txt";
             testsupport::write_file(other, "# a file of its own\r\n");
             return MoveFileExA(other.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
         }},
        {"folder removed",
         [](const std::string &logs, const std::string &) { return RemoveDirectoryA(logs.c_str()) != 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_scratch();
        start_host();
        EXPECT_TRUE(row("a0").empty());
        EXPECT_FALSE(c.attempt(logs_, log_path())) << "Windows let it happen to the open log";
        EXPECT_TRUE(row("b0").empty());
        wait_for_next_second();
        EXPECT_TRUE(row("b1").empty());
        std::vector<LogLine> lines = log_lines();
        EXPECT_EQ(identifier_of(lines, "a0"), 1ul);
        EXPECT_EQ(identifier_of(lines, "b0"), 2ul);
        EXPECT_EQ(identifier_of(lines, "b1"), 3ul);
        EXPECT_EQ(pieces_in(lines), 0);
    }
}

// Another program (a backup tool, an editor) holds kestrow.txt without
// sharing writing: each call meanwhile returns at once, with the open's
// warning or, inside the retry gate, without one; once it lets go, rows go
// on after the ones written before, with no identifier used twice.
TEST_F(KestrowFaultsOnWindows, HolderWithoutSharingHoldsUpNoCallAndLosesNoRow) {
    struct Case {
        const char *what;
        DWORD share;
    };
    const Case cases[] = {{"sharing nothing", 0}, {"sharing reading only", FILE_SHARE_READ}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start_with_two_rows();
        host_.kill();  // the event manager stopped; the holder comes before it is back
        Holder holder;
        ASSERT_TRUE(holder.hold(log_path(), GENERIC_READ, c.share));
        start_host();
        int warned = 0;
        for (int i = 0; i < 6; ++i) {
            // An answer while the holder still holds: the call was not held up.
            std::vector<std::string> warnings = row("held" + std::to_string(i));
            EXPECT_LE(warnings.size(), 1u);
            for (const std::string &w : warnings)
                EXPECT_EQ(w, open_failed("Permission denied"));
            warned += static_cast<int>(warnings.size());
        }
        EXPECT_GE(warned, 1) << "the first call reports the refused open";
        holder.release();
        int calls = 0;
        std::vector<std::string> landed = rows_until_one_lands("after", &calls);
        ASSERT_EQ(landed.size(), 1u) << "no row after the holder let go";
        EXPECT_TRUE(row("later").empty());

        std::vector<LogLine> lines = log_lines();
        EXPECT_EQ(identifier_of(lines, "a0"), 1ul) << "a row written before was lost";
        EXPECT_EQ(identifier_of(lines, "a1"), 2ul);
        EXPECT_EQ(identifier_of(lines, landed[0]), 3ul) << "refused calls use no identifier";
        EXPECT_EQ(identifier_of(lines, "later"), 4ul);
        EXPECT_EQ(rows_of(lines).size(), 4u);
        EXPECT_EQ(pieces_in(lines), 0);
    }
}

// Another program holds kestrow.txt with full sharing and reads it over
// and over while rows are written: every line it reads that has its line
// end is a whole row (or the header). It reads on from the start of the
// last line it saw, which may still have been arriving.
TEST_F(KestrowFaultsOnWindows, ReaderWithFullSharingSeesOnlyWholeRows) {
    Holder reader;
    ASSERT_TRUE(reader.hold(log_path(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    start_host();
    EXPECT_TRUE(row("a0").empty());
    const int kRows = 2000;
    ASSERT_TRUE(host_.write_input("rows " + std::to_string(kRows) + " r 7\n"));
    ++commands_;
    const std::string last = "returned r-" + std::to_string(kRows - 1) + "\n";
    std::string pending;  // read after the last line end
    int whole_rows = 0, torn = 0, reads = 0, reads_mid_row = 0;
    bool streamed = false;
    for (double deadline = testsupport::seconds_now() + 180; testsupport::seconds_now() < deadline;) {
        bool was_streamed = streamed;
        streamed = read_file(out_).find(last) != std::string::npos;
        char block[1 << 16];
        DWORD got = 0;
        while (ReadFile(reader.handle(), block, sizeof block, &got, nullptr) && got > 0)
            pending.append(block, got);
        ++reads;
        size_t end = pending.rfind("\r\n");
        if (end != std::string::npos) {
            for (const LogLine &l : lines_of_file(pending.substr(0, end + 2))) {
                torn += l.kind == LogLine::piece;
                whole_rows += l.kind == LogLine::row;
            }
            pending.erase(0, end + 2);
        }
        reads_mid_row += !pending.empty();
        if (was_streamed)
            break;  // one more read after the last row had returned
    }
    ASSERT_TRUE(streamed);
    EXPECT_EQ(torn, 0) << "lines read with their line end that were no whole row, over " << reads << " reads";
    EXPECT_EQ(pending, "");
    EXPECT_EQ(whole_rows, kRows + 1);
    RecordProperty("reads", reads);
    RecordProperty("reads_mid_row", reads_mid_row);
}

// The read-only attribute: on the file when the module opens it, the open
// is refused and reported until the attribute goes; put on while the file
// is open, it changes nothing for the handle the module holds (Windows
// checks it at the open), and the next load is refused.
TEST_F(KestrowFaultsOnWindows, ReadOnlyAttributeRefusesTheOpenButNotTheOpenLog) {
    if (!read_only_attribute_is_enforced(scratch_))
        GTEST_SKIP() << "the read-only attribute is not enforced for this user (under Wine: root): "
                        "run as kestrow_fault_tests_other_user";
    start_host();
    EXPECT_TRUE(row("a0").empty());
    ASSERT_TRUE(set_read_only(log_path(), true));
    EXPECT_TRUE(row("while-open0").empty()) << "the open handle keeps its right to write";
    wait_for_next_second();
    EXPECT_TRUE(row("while-open1").empty());
    host_.kill();

    start_host();  // loaded again: the open is refused
    EXPECT_EQ(row("refused"), std::vector<std::string>{open_failed("Permission denied")});
    ASSERT_TRUE(set_read_only(log_path(), false));
    int calls = 0;
    std::vector<std::string> landed = rows_until_one_lands("after", &calls);
    ASSERT_EQ(landed.size(), 1u) << "no row once the attribute was gone";

    std::vector<LogLine> lines = log_lines();
    EXPECT_EQ(identifier_of(lines, "a0"), 1ul);
    EXPECT_EQ(identifier_of(lines, "while-open0"), 2ul);
    EXPECT_EQ(identifier_of(lines, "while-open1"), 3ul);
    EXPECT_EQ(identifier_of(lines, landed[0]), 4ul) << "refused calls use no identifier";
    EXPECT_EQ(rows_of(lines).size(), 4u);
}

// Another program locks the whole file (LockFileEx) while the module holds
// it: each row's write is refused and reported, and rows go on once the
// lock is gone. Wine does not enforce one process's byte-range locks on
// another, so here this case cannot fail: it says so instead of passing.
TEST_F(KestrowFaultsOnWindows, ByteRangeLockRefusesRowsUntilUnlocked) {
    if (!byte_range_locks_are_enforced(scratch_))
        GTEST_SKIP() << "byte-range locks are not enforced on this system (Wine): this case cannot fail here";
    start_host();
    EXPECT_TRUE(row("a0").empty());
    Holder locker;
    ASSERT_TRUE(locker.hold(log_path(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    OVERLAPPED whole{};
    ASSERT_TRUE(LockFileEx(locker.handle(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
    EXPECT_EQ(row("locked"), std::vector<std::string>{write_failed()});
    UnlockFileEx(locker.handle(), 0, MAXDWORD, MAXDWORD, &whole);
    EXPECT_TRUE(row("after").empty());
    std::vector<LogLine> lines = log_lines();
    EXPECT_EQ(identifier_of(lines, "a0"), 1ul);
    EXPECT_EQ(identifier_of(lines, "after"), 3ul) << "the refused row's identifier stays used";
    EXPECT_EQ(pieces_in(lines), 0);
}

// LogDir as an operator may write it: on a drive that does not exist, with
// forward slashes, with a trailing backslash, and 250 characters long.
TEST_F(KestrowFaultsOnWindows, LogDirFormsOfAPath) {
    // A folder under the scratch whose full name has `length` characters.
    auto long_folder = [this](size_t length) {
        std::string folder = scratch_;
        while (folder.size() < length) {
            size_t part = std::min<size_t>(60, length - folder.size() - 1);
            folder += "\\" + std::string(part == 0 ? 1 : part, 'd');
        }
        return folder.substr(0, length);
    };
    struct Case {
        const char *what;
        std::string log_dir;  // "" for the scratch's logs folder itself
        std::string file;     // where the rows land; "" for none
        std::string error;    // the open's error text when refused
    };
    std::string folder250 = long_folder(250);
    std::string forward = logs_;
    for (char &ch : forward)
        ch = ch == '\\' ? '/' : ch;
    const Case cases[] = {
        {"a drive that does not exist", "Q:\\no\\such\\drive", "", "No such file or directory"},
        {"forward slashes", forward, logs_ + "\\kestrow.txt", ""},
        {"a trailing backslash", logs_ + "\\", logs_ + "\\kestrow.txt", ""},
        // 262 characters with the file's name: beyond MAX_PATH, which
        // Windows refuses ("No such file or directory") and Wine allows.
        {"250 characters", folder250, folder250 + "\\kestrow.txt", "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.log_dir == folder250) {
            std::error_code error;
            fs::create_directories(fs::path("\\\\?\\" + folder250), error);
            ASSERT_FALSE(error) << error.message();
        }
        ASSERT_TRUE(testsupport::set_kestrow_log_dir(scratch_, c.log_dir));
        std::string path = c.log_dir + "\\kestrow.txt";
        start_host();
        std::vector<std::string> reply = command("row first");
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply.back(), "returned first");
        bool refused = !reply.empty() && reply[0].rfind("event warning ", 0) == 0;
        if (c.file.empty() || (refused && !c.error.empty())) {
            std::vector<std::string> expected = {"event warning " + open_failed_at(path, c.error)};
            EXPECT_EQ(std::vector<std::string>(reply.begin(), reply.end() - 1), expected);
            EXPECT_EQ(read_file(c.file), "") << "a refused open wrote nothing";
        } else {
            std::vector<std::string> information = information_of(reply);
            ASSERT_EQ(information.size(), 1u);
            EXPECT_EQ(information[0], "The file ' " + path + " ' was opened, last id was 0.");
            std::vector<LogLine> lines = lines_of_file(read_file(c.file));
            EXPECT_EQ(identifier_of(lines, "first"), 1ul);
        }
        host_.kill();
        if (!c.file.empty())
            DeleteFileA(("\\\\?\\" + c.file).c_str());
    }
}

}  // namespace
}  // namespace kestrowfaults

namespace kestrowfaults {
namespace {

// The event manager stand-in with kestrow.dll, fed by Brisko.exe, ended
// by TerminateProcess at a random moment while rows stream in, 40 times:
// every message that it showed (its call of the exit had returned) is in
// the file whole, no identifier comes twice, and at most one line per end
// is cut short.
TEST_F(KestrowFaults, EventManagerEndedByTerminateProcessKeepsEveryReturnedRow) {
    const int kEnds = testsupport::scaled_rounds(40);
    const int kMessagesPerRun = 300;
    std::mt19937 random(20261213u);
    std::set<std::string> returned;
    const std::string events_out = scratch_ + "\\evtmgr.out";
    for (int run = 0; run < kEnds; ++run) {
        ChildProcess manager, brisko;
        testsupport::write_file(events_out, "");
        ASSERT_TRUE(manager.start({EVTMGR_PATH, "--port", "0", "--exit", testsupport::native_path(KESTROW_PATH)},
                                  events_out, scratch_ + "\\evtmgr.err"));
        std::string port;
        for (double deadline = testsupport::seconds_now() + 30; port.empty() && testsupport::seconds_now() < deadline;
             testsupport::sleep_seconds(0.01)) {
            std::string out = read_file(events_out);
            size_t at = out.find("listening on port ");
            size_t end = out.find_first_of("\r\n", at);
            if (at != std::string::npos && end != std::string::npos)
                port = out.substr(at + 18, end - at - 18);
        }
        ASSERT_FALSE(port.empty()) << "the event manager stand-in did not start";
        testsupport::set_env("MORWICK_PORT", port);
        std::string input;
        unsigned seed = static_cast<unsigned>(random());
        for (int i = 0; i < kMessagesPerRun; ++i) {
            seed = seed * 1103515245u + 12345u;
            size_t length = (seed >> 16) % 8 == 0 ? 5000 + (seed >> 8) % 15000 : 20 + (seed >> 8) % 300;
            std::string text = "k" + std::to_string(run) + "-" + std::to_string(i) + "-" + std::to_string(length) + "-";
            text.resize(std::max(length, text.size()), 'x');
            input += "evtm_text\t" + text + "\n\n";
        }
        // From a file: Brisko.exe reads at its own pace, and a stream that
        // stops with the event manager holds nothing up here.
        testsupport::ChildStreams streams;
        streams.input = testsupport::StreamSetup::file;
        streams.input_file = scratch_ + "\\messages";
        ASSERT_TRUE(testsupport::write_file(streams.input_file, input));
        ASSERT_TRUE(brisko.start({BRISKO_PATH}, scratch_ + "\\brisko.out", scratch_ + "\\brisko.err", streams));
        for (double deadline = testsupport::seconds_now() + 30;
             read_file(events_out).find("message\t") == std::string::npos && testsupport::seconds_now() < deadline;)
            testsupport::sleep_seconds(0.001);
        testsupport::sleep_seconds(std::uniform_real_distribution<double>(0, 0.5)(random));
        manager.kill();
        brisko.kill();
        std::vector<std::string> shown = split(read_file(events_out), '\n');
        shown.pop_back();  // empty, or a line cut short by the end
        for (const std::string &line : shown) {
            std::vector<std::string> fields = split(line, '\t');
            if (fields.size() > 10 && fields[0] == "message")
                returned.insert(label_of(fields[10]));
        }
    }

    std::set<std::string> logged;
    int pieces = 0;
    unsigned long previous = 0;
    std::vector<std::string> lines = split(read_file(log_path()), '\n');
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> columns = split(line, '\t');
        bool whole = columns.size() == static_cast<size_t>(kColumns) && line.back() == '\r' &&
                     label_of(columns[kTextColumn]).rfind("not whole", 0) != 0;
        if (!whole) {
            ++pieces;
            continue;
        }
        unsigned long identifier = strtoul(columns[0].c_str(), nullptr, 10);
        EXPECT_GT(identifier, previous) << "identifiers rise: " << columns[kTextColumn].substr(0, 20);
        previous = identifier;
        EXPECT_TRUE(logged.insert(label_of(columns[kTextColumn])).second)
            << "logged twice: " << columns[kTextColumn].substr(0, 20);
    }
    for (const std::string &label : returned)
        EXPECT_EQ(logged.count(label), 1u) << "shown but not in the file whole: " << label;
    EXPECT_LE(pieces, kEnds);
    EXPECT_GT(returned.size(), static_cast<size_t>(kEnds)) << "rows streamed in before each end";
    RecordProperty("rows_returned", static_cast<int>(returned.size()));
    RecordProperty("pieces", pieces);
}

}  // namespace
}  // namespace kestrowfaults
