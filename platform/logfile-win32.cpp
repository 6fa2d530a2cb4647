#include "platform/logfile.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

namespace platform {

const char kPathSeparator[] = "\\";
const char kLogLineEnd[] = "\r\n";

int logfile_open(const char *path, int *error_number) {
    // The C runtime's own open, so that a failure carries the error number
    // that the runtime itself maps from the system's code. _SH_DENYNO shares
    // reading and writing but not deletion; reading and writing access,
    // opened or created; appending in binary mode, so that a row reaches
    // the file in one WriteFile and the writer puts CR LF into its bytes.
    int fd = _sopen(path, _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                    _S_IREAD | _S_IWRITE);
    if (fd < 0)
        *error_number = errno;
    return fd;
}

std::string logfile_error_text(int error_number) {
    const char *text = strerror(error_number);
    if (text == nullptr || *text == '\0' || strncmp(text, "Unknown error", 13) == 0)
        return "Unknown error " + std::to_string(error_number);
    return text;
}

void logfile_close(int descriptor) {
    _close(descriptor);
}

bool logfile_status_ok(int descriptor) {
    struct _stat status;
    return _fstat(descriptor, &status) == 0;
}

bool logfile_truncate(int descriptor) {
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

size_t logfile_append(int descriptor, const char *bytes, size_t size) {
    // A write that fails (a full disk) may still have left its first bytes
    // at the end of the file, and the runtime reports only the failure: the
    // count that reached the file is what the end has moved since the start.
    __int64 start = _lseeki64(descriptor, 0, SEEK_END);
    size_t written = 0;
    while (written < size) {
        size_t chunk = size - written > 0x40000000u ? 0x40000000u : size - written;
        int put = _write(descriptor, bytes + written, static_cast<unsigned>(chunk));
        if (put <= 0)
            return start < 0 ? written : bytes_since(descriptor, start, size);
        written += static_cast<size_t>(put);
    }
    return written;
}

bool logfile_cut_back(int descriptor, size_t written) {
    // An append leaves the position at the end of what it wrote.
    __int64 end_of_piece = _lseeki64(descriptor, 0, SEEK_CUR);
    struct _stati64 status;
    if (end_of_piece < 0 || _fstati64(descriptor, &status) != 0 || status.st_size != end_of_piece ||
        static_cast<uint64_t>(end_of_piece) < written)
        return false;
    return _chsize_s(descriptor, end_of_piece - static_cast<__int64>(written)) == 0;
}

bool logfile_link(int, LogfileLink *link) {
    link->named = true;
    link->size = 0;
    return true;
}

long logfile_read_at(int descriptor, uint64_t offset, char *buffer, size_t size) {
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

}  // namespace platform
