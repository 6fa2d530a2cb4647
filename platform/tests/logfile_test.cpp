// The log file facility: appends land at the end wherever the descriptor
// stands; a piece of a failed append is cut off again only while it is
// still the file's last bytes; a failed open gives the C library's own text
// for its error; and on Windows the open file can be shared for reading and
// writing but not renamed until it is closed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/logfile.h"
#include "tests/support/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using testsupport::read_file;
using testsupport::write_file;

class ScratchDir {
public:
    ScratchDir() : path_(testsupport::make_temp_dir()) {}
    ~ScratchDir() { testsupport::remove_tree(path_); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + platform::kPathSeparator + name; }

private:
    std::string path_;
};

struct OpenLog {
    explicit OpenLog(const std::string &path) { descriptor = platform::logfile_open(path.c_str(), &error_number); }
    ~OpenLog() {
        if (descriptor >= 0)
            platform::logfile_close(descriptor);
    }
    OpenLog(const OpenLog &) = delete;
    OpenLog &operator=(const OpenLog &) = delete;
    size_t append(const std::string &bytes) const {
        return platform::logfile_append(descriptor, bytes.data(), bytes.size());
    }
    int descriptor = -1;
    int error_number = 0;
};

TEST(PlatformLogfile, AppendsGoToTheEndWhereverTheDescriptorStands) {
    ScratchDir dir;
    const std::string path = dir.file("kestrow.txt");
    write_file(path, "first\n");
    OpenLog log(path);
    ASSERT_GE(log.descriptor, 0);
    EXPECT_EQ(log.append("second\n"), 7u);

    // Another writer appends; ours must not overwrite its bytes.
    OpenLog other(path);
    ASSERT_GE(other.descriptor, 0);
    EXPECT_EQ(other.append("other\n"), 6u);
    EXPECT_EQ(log.append("third\n"), 6u);
    EXPECT_EQ(read_file(path), "first\nsecond\nother\nthird\n");

    ASSERT_TRUE(platform::logfile_truncate(log.descriptor));
    EXPECT_EQ(log.append("after purge\n"), 12u);
    EXPECT_EQ(read_file(path), "after purge\n");
}

TEST(PlatformLogfile, APieceIsCutBackOnlyWhileItEndsTheFile) {
    ScratchDir dir;
    const std::string path = dir.file("kestrow.txt");
    OpenLog log(path);
    ASSERT_GE(log.descriptor, 0);
    ASSERT_EQ(log.append("00000001\trow\n"), 13u);
    ASSERT_EQ(log.append("0000000"), 7u);  // stands for what a full disk took
    EXPECT_TRUE(platform::logfile_cut_back(log.descriptor, 7));
    EXPECT_EQ(read_file(path), "00000001\trow\n");

    ASSERT_EQ(log.append("0000000"), 7u);
    OpenLog other(path);
    ASSERT_GE(other.descriptor, 0);
    ASSERT_EQ(other.append("x\n"), 2u);
    EXPECT_FALSE(platform::logfile_cut_back(log.descriptor, 7)) << "bytes of another writer follow the piece";
    EXPECT_EQ(read_file(path), "00000001\trow\n0000000x\n");
}

// The text that the log's open failure reports is the C library's for the
// error number that its own open sets: on Windows the runtime's mapping of
// the system's code, not one of ours.
TEST(PlatformLogfile, FailedOpenGivesTheCLibrarysText) {
    ScratchDir dir;
    const std::string directory = dir.file("a directory");
    std::string not_a_directory = dir.file("plain file");
    write_file(not_a_directory, "");
#ifdef _WIN32
    ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
    // Held by another open that shares nothing.
    const std::string held = dir.file("held.txt");
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
#else
    ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
#endif
    struct Case {
        const char *what;
        std::string path;
        const char *text;
    };
    const Case cases[] = {
        {"empty path", "", "No such file or directory"},
        {"missing directory", dir.file("absent") + platform::kPathSeparator + "kestrow.txt",
         "No such file or directory"},
#ifdef _WIN32
        {"invalid name <", dir.file("bad<name.txt"), "Invalid argument"},
        {"invalid name |", dir.file("bad|name.txt"), "Invalid argument"},
        {"a directory in the file's place (access denied)", directory, "Permission denied"},
        {"held by an open without sharing", held, "Permission denied"},
#else
        {"a directory in the file's place", directory, "Is a directory"},
        {"a file in the directory's place", not_a_directory + "/kestrow.txt", "Not a directory"},
#endif
    };
    for (const Case &c : cases) {
        OpenLog log(c.path);
        EXPECT_EQ(log.descriptor, -1) << c.what;
        EXPECT_EQ(platform::logfile_error_text(log.error_number), c.text) << c.what;
    }
#ifdef _WIN32
    CloseHandle(holder);
#endif
}

#ifndef _WIN32
// The rows hold passwords: a new file is never readable by others, whatever
// the umask lets through; an existing file keeps its mode.
TEST(PlatformLogfile, NewFileIsReadableByOwnerAndGroupOnly) {
    ScratchDir dir;
    struct Case {
        mode_t umask_value;
        mode_t mode;
    };
    const Case cases[] = {{0, 0640}, {022, 0640}, {027, 0640}, {077, 0600}};
    const mode_t saved = umask(0);
    for (const Case &c : cases) {
        const std::string path = dir.file("kestrow-" + std::to_string(c.umask_value) + ".txt");
        umask(c.umask_value);
        {
            OpenLog log(path);
            ASSERT_GE(log.descriptor, 0);
        }
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.mode) << "umask " << std::oct << c.umask_value;
    }
    umask(saved);

    const std::string existing = dir.file("existing.txt");
    write_file(existing, "00000001\tkept\n");
    ASSERT_EQ(chmod(existing.c_str(), 0644), 0);
    {
        OpenLog log(existing);
        ASSERT_GE(log.descriptor, 0);
    }
    struct stat status;
    ASSERT_EQ(stat(existing.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}
#endif

TEST(PlatformLogfile, UnknownErrorNumberHasAText) {
    EXPECT_EQ(platform::logfile_error_text(99999).rfind("Unknown error", 0), 0u);
}

// Other processes may read and write the open log. On Windows they may not
// rename or delete it while it is open; once closed, it can be renamed.
TEST(PlatformLogfile, SharedForReadingAndWritingRenamedOnlyOnceClosed) {
    ScratchDir dir;
    const std::string path = dir.file("kestrow.txt");
    const std::string renamed = dir.file("kestrow.old");
    {
        OpenLog log(path);
        ASSERT_GE(log.descriptor, 0);
        OpenLog other(path);
        EXPECT_GE(other.descriptor, 0) << "a second reader and writer is let in";
#ifdef _WIN32
        EXPECT_NE(rename(path.c_str(), renamed.c_str()), 0) << "renamed while open";
        EXPECT_EQ(DeleteFileA(path.c_str()), 0) << "deleted while open";
#endif
    }
    EXPECT_EQ(rename(path.c_str(), renamed.c_str()), 0) << "not renamable once closed";
}

}  // namespace
