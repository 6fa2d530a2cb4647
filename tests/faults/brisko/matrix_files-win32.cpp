/*
 * Appends bytes to a file through the Win32 API, creating it if missing and letting others read
 * and write it meanwhile; a failed open or write is dropped silently.
 */
#include "tests/faults/brisko/matrix_files.h"

#include <windows.h>

namespace matrix {

void append_to(const char *path, const char *data, size_t size) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

}  // namespace matrix
