#include "platform/logfile.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

namespace platform {

namespace {

// Rows go out through a second handle of each log, opened for appending
// only: the system then writes every row at the file's end in the one
// WriteFile, as O_APPEND does on POSIX. The C runtime's _write on an
// appending descriptor first moves the file pointer to the end in a call
// of its own, a second trip to the system for every row and a window in
// which another writer's bytes can land between the two. The descriptor
// (read, truncate, cut back) stays the C runtime's. One slot per descriptor
// number, touched only by whoever holds that descriptor; a descriptor
// without an appending handle writes through _write as before.
const int kAppendingSlots = 2048;  // the C runtime's own limit of descriptors
HANDLE g_appending[kAppendingSlots];

HANDLE appending_handle(int descriptor) {
    return descriptor >= 0 && descriptor < kAppendingSlots ? g_appending[descriptor] : nullptr;
}

// The same sharing as the descriptor's (_SH_DENYNO: reading and writing,
// not deletion), so that it takes nothing more from other openers; the
// file can be neither renamed nor deleted while the descriptor is open, so
// this opens the very same file.
void open_appending_handle(const char *path, int descriptor) {
    if (descriptor < 0 || descriptor >= kAppendingSlots)
        return;
    HANDLE handle = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    g_appending[descriptor] = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

const char kPathSeparator[] = "\\";
const char kLogLineEnd[] = "\r\n";

static int system_open(const char *path, int *error_number) {
    // The C runtime's own open, so that a failure carries the error number
    // that the runtime itself maps from the system's code. _SH_DENYNO shares
    // reading and writing but not deletion; reading and writing access,
    // opened or created; appending in binary mode, so that a row reaches
    // the file in one WriteFile and the writer puts CR LF into its bytes.
    int fd = _sopen(path, _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        *error_number = errno;
    else
        open_appending_handle(path, fd);
    return fd;
}

std::string logfile_error_text(int error_number) {
    const char *text = strerror(error_number);
    if (text == nullptr || *text == '\0' || strncmp(text, "Unknown error", 13) == 0)
        return "Unknown error " + std::to_string(error_number);
    return text;
}

static void system_close(int descriptor) {
    if (HANDLE appending = appending_handle(descriptor)) {
        CloseHandle(appending);
        g_appending[descriptor] = nullptr;
    }
    _close(descriptor);
}

static bool system_status_ok(int descriptor) {
    struct _stat status;
    return _fstat(descriptor, &status) == 0;
}

static bool system_truncate(int descriptor) {
    _lseek(descriptor, 0, SEEK_SET);
    return _chsize(descriptor, 0) == 0;
}

namespace {

// The bytes between `start` and the file's end, at most `limit`, with the
// position left at the end (where logfile_cut_back expects it).
size_t bytes_since(int descriptor, __int64 start, size_t limit) {
    __int64 end = _lseeki64(descriptor, 0, SEEK_END);
    if (end <= start)
        return 0;
    return static_cast<uint64_t>(end - start) < limit ? static_cast<size_t>(end - start) : limit;
}

}  // namespace

static size_t system_append(int descriptor, const char *bytes, size_t size) {
    size_t written = 0;
    if (HANDLE appending = appending_handle(descriptor)) {
        // A write that fails (a full disk) still says how much of it
        // reached the file, so that the piece can be cut off again.
        while (written < size) {
            const size_t rest = size - written;
            const DWORD chunk = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
            DWORD put = 0;
            const BOOL ok = WriteFile(appending, bytes + written, chunk, &put, nullptr);
            written += put <= chunk ? put : 0;
            if (!ok || put == 0)
                break;
        }
        return written;
    }
    // Through the C runtime a failed write reports only the failure, though
    // it may have left its first bytes at the end of the file: the count
    // that reached the file is what the end has moved since the start.
    __int64 start = _lseeki64(descriptor, 0, SEEK_END);
    while (written < size) {
        size_t chunk = size - written > 0x40000000u ? 0x40000000u : size - written;
        int put = _write(descriptor, bytes + written, static_cast<unsigned>(chunk));
        if (put <= 0)
            return start < 0 ? written : bytes_since(descriptor, start, size);
        written += static_cast<size_t>(put);
    }
    return written;
}

static bool system_cut_back(int descriptor, size_t written) {
    // An append leaves the position of the handle it went through at the
    // end of what it wrote.
    __int64 end_of_piece = -1;
    if (HANDLE appending = appending_handle(descriptor)) {
        LARGE_INTEGER zero{};
        LARGE_INTEGER position{};
        if (SetFilePointerEx(appending, zero, &position, FILE_CURRENT))
            end_of_piece = position.QuadPart;
    } else {
        end_of_piece = _lseeki64(descriptor, 0, SEEK_CUR);
    }
    struct _stati64 status;
    if (end_of_piece < 0 || _fstati64(descriptor, &status) != 0 || status.st_size != end_of_piece ||
        static_cast<uint64_t>(end_of_piece) < written)
        return false;
    return _chsize_s(descriptor, end_of_piece - static_cast<__int64>(written)) == 0;
}

static bool system_link(int, LogfileLink *link) {
    link->named = true;
    link->size = 0;
    return true;
}

static long system_read_at(int descriptor, uint64_t offset, char *buffer, size_t size) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    // A positioned read moves the file pointer of a synchronous handle:
    // note it and put it back.
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT))
        return -1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    BOOL ok = ReadFile(handle, buffer, chunk, &got, &at);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (!ok)
        return error == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<long>(got);
}

const bool kLogfileMovableWhileOpen = false;

static bool system_size(int descriptor, uint64_t *size) {
    __int64 length = _filelengthi64(descriptor);
    if (length < 0)
        return false;
    *size = static_cast<uint64_t>(length);
    return true;
}

static bool system_exists(const char *path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

static uint32_t system_move(const char *from, const char *to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : static_cast<uint32_t>(GetLastError());
}

static int system_open_to_read(const char *path) {
    return _sopen(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO);
}

const LogfileCalls kSystemLogfileCalls = {
    system_open, system_close,   system_status_ok, system_truncate, system_append, system_cut_back,
    system_link, system_read_at, system_size,      system_exists,   system_move,   system_open_to_read,
};

LogfileCalls g_logfile_calls = kSystemLogfileCalls;

}  // namespace platform
