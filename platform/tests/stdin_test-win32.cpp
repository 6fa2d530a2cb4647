// Whether byte 0x1A ends standard input depends on what standard input is:
// in a file or a pipe it does, as in the C runtime's text mode; at a
// console (a character device) it is data, and the console's own keys end
// the input.
#include "platform/stdin.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Standard input replaced for the length of one case.
class StandardInputAs {
public:
    explicit StandardInputAs(HANDLE handle) : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
        SetStdHandle(STD_INPUT_HANDLE, handle);
    }
    ~StandardInputAs() { SetStdHandle(STD_INPUT_HANDLE, saved_); }

private:
    HANDLE saved_;
};

TEST(StandardInput, CtrlZEndsInputFromFilesAndPipesButNotFromACharacterDevice) {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "bri", 0, path), 0u);
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    ASSERT_TRUE(CreatePipe(&pipe_read, &pipe_write, nullptr, 0));
    // The null device is a character device, as a console is.
    HANDLE device =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    ASSERT_EQ(GetFileType(device), static_cast<DWORD>(FILE_TYPE_CHAR));

    struct Case {
        const char *what;
        HANDLE handle;
        bool ends;
    };
    const Case cases[] = {
        {"a file", file, true},
        {"a pipe", pipe_read, true},
        {"a character device", device, false},
        {"no standard input at all", nullptr, true},
    };
    for (const Case &c : cases) {
        StandardInputAs input(c.handle);
        EXPECT_EQ(platform::stdin_ctrl_z_ends_input(), c.ends) << c.what;
    }
    // A console, where the system gives one to this process.
    HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        StandardInputAs input(console);
        EXPECT_FALSE(platform::stdin_ctrl_z_ends_input()) << "a console";
        CloseHandle(console);
    }
    CloseHandle(device);
    CloseHandle(pipe_write);
    CloseHandle(pipe_read);
    CloseHandle(file);
}

}  // namespace
