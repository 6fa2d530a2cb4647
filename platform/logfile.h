// The exit module's log file: one file opened for reading and appending,
// created when absent, shared with other readers and writers, and known by
// its descriptor alone (no stream: every write is one system call). Bytes
// reach it unchanged: the writer itself puts the platform's line end (CR LF
// on Windows, LF elsewhere) into what it writes.
#ifndef PLATFORM_LOGFILE_H
#define PLATFORM_LOGFILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace platform {

// Joins a directory and a file name: "\\" on Windows, "/" on POSIX.
extern const char kPathSeparator[];

// The end of a line of the log file: "\r\n" on Windows, "\n" on POSIX.
extern const char kLogLineEnd[];

// Whether an open file still has a name, and its length then.
struct LogfileLink {
    bool named = true;  // false: deleted, or replaced by a rename onto its name
    uint64_t size = 0;
};

// The file layer's calls to the system, one entry each, which the functions
// below go through: the system's own (kSystemLogfileCalls) unless a test
// has put others in, to fail any of them at any call, cut a write short or
// make the file vanish, as a full disk, a size limit or another program
// would. The entries are those of the functions below, by the same names.
struct LogfileCalls {
    int (*open)(const char *path, int *error_number);
    void (*close)(int descriptor);
    bool (*status_ok)(int descriptor);
    bool (*truncate)(int descriptor);
    size_t (*append)(int descriptor, const char *bytes, size_t size);
    bool (*cut_back)(int descriptor, size_t written);
    bool (*link)(int descriptor, LogfileLink *link);
    long (*read_at)(int descriptor, uint64_t offset, char *buffer, size_t size);
    bool (*size)(int descriptor, uint64_t *size);
    bool (*exists)(const char *path);
    uint32_t (*move)(const char *from, const char *to);
    int (*open_to_read)(const char *path);
};

extern const LogfileCalls kSystemLogfileCalls;

// The calls that the functions below make. Changed by a test's set-up only,
// while no other thread uses the file layer.
extern LogfileCalls g_logfile_calls;

// Opens `path` for reading and appending, creating it when absent (POSIX:
// mode 0640 less the umask, for the rows hold passwords; Windows: the
// folder's access list); the descriptor is not inherited by child
// processes. Windows: shared for reading and writing but not for deletion,
// so the file cannot be deleted or renamed while it is open. Returns the
// descriptor, or -1 with the C library's error number in `*error_number`,
// as the C library's own open sets it.
inline int logfile_open(const char *path, int *error_number) {
    return g_logfile_calls.open(path, error_number);
}

// The C library's text for an error number; "Unknown error <n>" when it
// has none.
std::string logfile_error_text(int error_number);

inline void logfile_close(int descriptor) {
    g_logfile_calls.close(descriptor);
}

// Whether the file's status can be obtained through the descriptor.
inline bool logfile_status_ok(int descriptor) {
    return g_logfile_calls.status_ok(descriptor);
}

// Positions the descriptor at the start and sets the file's length to 0.
inline bool logfile_truncate(int descriptor) {
    return g_logfile_calls.truncate(descriptor);
}

// Writes `size` bytes at the file's end, in one write of the system (more
// only when it takes fewer bytes and no error). Returns the count written:
// `size` on success.
inline size_t logfile_append(int descriptor, const char *bytes, size_t size) {
    return g_logfile_calls.append(descriptor, bytes, size);
}

// After an append that left only its first `written` bytes at the file's
// end: cuts the file back to its length before them, unless something was
// appended after them. False when the file could not be cut back.
inline bool logfile_cut_back(int descriptor, size_t written) {
    return g_logfile_calls.cut_back(descriptor, written);
}

// Fills `*link` (one fstat on POSIX); false when the status cannot be had.
// On Windows the sharing mode forbids deleting or renaming the file while it
// is open: it is always named, its length is not asked for, and no system
// call is made.
inline bool logfile_link(int descriptor, LogfileLink *link) {
    return g_logfile_calls.link(descriptor, link);
}

// Reads raw bytes (no text-mode translation, no end at byte 0x1A) from
// `offset`, leaving the descriptor's position where it was. The count,
// 0 at the end of the file, -1 on failure.
inline long logfile_read_at(int descriptor, uint64_t offset, char *buffer, size_t size) {
    return g_logfile_calls.read_at(descriptor, offset, buffer, size);
}

// Whether the open log can be given another name while it is open (POSIX).
// On Windows its sharing mode forbids it: the log is closed first.
extern const bool kLogfileMovableWhileOpen;

// The file's length through the descriptor; false when it cannot be had.
inline bool logfile_size(int descriptor, uint64_t *size) {
    return g_logfile_calls.size(descriptor, size);
}

// Whether something of that name may exist: false only when the system
// says that there is none. A look that fails counts as something there,
// so that no file is replaced unseen.
inline bool logfile_exists(const char *path) {
    return g_logfile_calls.exists(path);
}

// Gives the file `from` the name `to`, replacing a file of that name. 0, or
// the system's error code (for system_error_text) with nothing moved.
inline uint32_t logfile_move(const char *from, const char *to) {
    return g_logfile_calls.move(from, to);
}

// Opens an existing file for raw reading only, sharing it as the log is
// shared; -1 when it cannot.
inline int logfile_open_to_read(const char *path) {
    return g_logfile_calls.open_to_read(path);
}

}  // namespace platform

#endif
