#include "platform/stdin.h"

#include <windows.h>

namespace platform {

const char kEndOfInputKeys[] = "Ctrl-Z and newline";
const size_t kStdinBlockSize = 16 * 1024;

namespace {

// How often a pipe in no-wait mode is looked at again while it is empty.
const DWORD kNoWaitPipePollMs = 50;

HANDLE standard_input() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    return input == INVALID_HANDLE_VALUE ? nullptr : input;
}

}  // namespace

// A console (FILE_TYPE_CHAR, which also covers the null device) passes
// 0x1A through as data; files, pipes and anything the system cannot name
// end the input there.
bool stdin_ctrl_z_ends_input() {
    HANDLE input = standard_input();
    return input == nullptr || GetFileType(input) != FILE_TYPE_CHAR;
}

long stdin_read(char *buffer, size_t capacity, uint32_t *error) {
    HANDLE input = standard_input();
    if (input == nullptr)
        return 0;
    for (;;) {
        DWORD got = 0;
        if (ReadFile(input, buffer, static_cast<DWORD>(capacity), &got, nullptr))
            return static_cast<long>(got);
        const DWORD code = GetLastError();
        // A pipe whose writer has gone is the end of the input.
        if (code == ERROR_BROKEN_PIPE)
            return 0;
        // A pipe in no-wait mode with nothing in it yet: its writer is
        // still there, so the input goes on.
        if (code == ERROR_NO_DATA) {
            Sleep(kNoWaitPipePollMs);
            continue;
        }
        *error = code;
        return -1;
    }
}

}  // namespace platform
