// Runs a Windows program with this one's standard handles and writes its
// exit code, as Windows gives it (GetExitCodeProcess), to a file:
//   exit_code.exe RESULT_FILE PROGRAM
// Under a Wine server on an accelerated clock the status that Wine hands
// to the Unix parent is not to be trusted (the server may kill a process
// that is ending, status -9): the file holds the program's own code. The
// file is written only once the program has ended. Under Wine a path that
// begins with '/' is a Unix path: it is taken on drive Z:, Wine's root.
#include <windows.h>

#include <stdio.h>

namespace {

void windows_path(const char *path, char (&out)[MAX_PATH + 8]) {
    snprintf(out, sizeof out, "%s%s", path[0] == '/' ? "Z:" : "", path);
}

HANDLE inheritable(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: exit_code.exe RESULT_FILE PROGRAM\n");
        return 125;
    }
    char program[MAX_PATH + 8];
    char result_path[MAX_PATH + 8];
    windows_path(argv[2], program);
    windows_path(argv[1], result_path);
    char command[MAX_PATH + 16];
    snprintf(command, sizeof command, "\"%s\"", program);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        fprintf(stderr, "exit_code.exe: %s could not be started (error %lu)\n", program, GetLastError());
        return 125;
    }
    // Only the program may hold its input open: its end is the end.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    char path_done[MAX_PATH + 16];
    snprintf(path_done, sizeof path_done, "%s.part", result_path);
    FILE *result = fopen(path_done, "w");
    if (result == nullptr)
        return 125;
    fprintf(result, "%ld\n", static_cast<long>(code));
    fclose(result);
    // Renamed into place, so that a reader never sees half a number.
    MoveFileExA(path_done, result_path, MOVEFILE_REPLACE_EXISTING);
    return static_cast<int>(code);
}
