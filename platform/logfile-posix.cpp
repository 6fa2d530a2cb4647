/*
 * Holds the POSIX system calls behind the log file layer, gathered into kSystemLogfileCalls, which
 * is also what g_logfile_calls starts as. The descriptor is opened appending, so each write lands
 * at the file's current end. system_append retries interrupted and short writes and reports how
 * many bytes got out. system_cut_back uses that count to remove a partial piece only while it is
 * still the file's last bytes.
 */
#include "platform/logfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/syserror.h"

namespace platform {

const char kPathSeparator[] = "/";
const char kLogLineEnd[] = "\n";

static int system_open(const char *path, int *error_number) {
    // Rows hold the actions' password fields: the owner writes, the group
    // (an operators' group that the folder hands down) reads, nobody else.
    const mode_t kOwnerWritesGroupReads = 0640;  // before the umask
    // O_APPEND sends every write to the end even with other writers; O_CLOEXEC keeps the
    // descriptor out of child processes.
    int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, kOwnerWritesGroupReads);
    if (fd < 0)
        *error_number = errno;
    return fd;
}

std::string logfile_error_text(int error_number) {
    return system_error_text(static_cast<uint32_t>(error_number));
}

static void system_close(int descriptor) {
    close(descriptor);
}

static bool system_status_ok(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0;
}

static bool system_truncate(int descriptor) {
    lseek(descriptor, 0, SEEK_SET);
    return ftruncate(descriptor, 0) == 0;
}

static size_t system_append(int descriptor, const char *bytes, size_t size) {
    size_t written = 0;
    while (written < size) {
        ssize_t put = write(descriptor, bytes + written, size - written);
        if (put < 0 && errno == EINTR)
            continue;
        // A zero count or an error other than EINTR ends the loop, so the caller sees a count
        // below size.
        if (put <= 0)
            break;
        written += static_cast<size_t>(put);
    }
    return written;
}

static bool system_cut_back(int descriptor, size_t written) {
    // An append leaves the position at the end of what it wrote.
    off_t end_of_piece = lseek(descriptor, 0, SEEK_CUR);
    struct stat status;
    // The position must equal the size: if another writer appended after this piece, the sizes
    // differ and nothing is truncated. Example: position 120, size 120 and a 20-byte piece cut the
    // file to 100.
    if (end_of_piece < 0 || fstat(descriptor, &status) != 0 || status.st_size != end_of_piece ||
        static_cast<uint64_t>(end_of_piece) < written)
        return false;
    return ftruncate(descriptor, end_of_piece - static_cast<off_t>(written)) == 0;
}

static bool system_link(int descriptor, LogfileLink *link) {
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    // A link count of 0 means the open file has lost its last name.
    link->named = status.st_nlink != 0;
    link->size = static_cast<uint64_t>(status.st_size);
    return true;
}

static long system_read_at(int descriptor, uint64_t offset, char *buffer, size_t size) {
    for (;;) {
        // pread leaves the descriptor's offset where it was.
        ssize_t got = pread(descriptor, buffer, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

const bool kLogfileMovableWhileOpen = true;

static bool system_size(int descriptor, uint64_t *size) {
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

static bool system_exists(const char *path) {
    struct stat status;
    // Any failure other than a missing entry, such as EACCES, counts as existing. lstat looks at a
    // symbolic link itself, not its target.
    return lstat(path, &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

static uint32_t system_move(const char *from, const char *to) {
    return rename(from, to) == 0 ? 0 : static_cast<uint32_t>(errno);
}

static int system_open_to_read(const char *path) {
    return open(path, O_RDONLY | O_CLOEXEC);
}

const LogfileCalls kSystemLogfileCalls = {
    system_open, system_close,   system_status_ok, system_truncate, system_append, system_cut_back,
    system_link, system_read_at, system_size,      system_exists,   system_move,   system_open_to_read,
};

LogfileCalls g_logfile_calls = kSystemLogfileCalls;

}  // namespace platform
