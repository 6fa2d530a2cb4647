/*
 * Stores the HANDLE as an integer in `system`, with -1 for none, the same marker the POSIX side
 * uses.
 */
#include "bench/platform/rawfile.h"

#include <windows.h>

namespace benchplatform {

bool rawfile_create(const char *path, RawFile *file) {
    HANDLE handle = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // INVALID_HANDLE_VALUE becomes -1 so that rawfile_close skips a failed create.
    file->system = handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
    return handle != INVALID_HANDLE_VALUE;
}

bool rawfile_write(RawFile file, const char *data, size_t size) {
    DWORD written = 0;
    // Fails when fewer bytes were written than asked.
    return WriteFile(reinterpret_cast<HANDLE>(file.system), data, static_cast<DWORD>(size), &written, nullptr) &&
           written == size;
}

void rawfile_close(RawFile *file) {
    if (file->system != -1)
        CloseHandle(reinterpret_cast<HANDLE>(file->system));
    file->system = -1;
}

}  // namespace benchplatform
