/*
 * Windows side of the same helpers, also used under Wine. start opens inheritable handles for the
 * three standard streams, hands them to CreateProcessA, and keeps the non-inheritable write end of
 * an input pipe in a Win32 record in process_. A stream that fails to open is caught before any
 * process is made and reported with the system's message. wait and kill use the process handle and
 * store the exit code in the record; kill also closes the process and thread handles.
 */
#include "tests/support/process.h"

#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace testsupport {

const char kPathSeparator[] = "\\";

// Wine shows the host's root as drive Z:; Windows itself has no such figures.
const char kPressureFolder[] = "Z:\\proc\\pressure\\";

namespace {

// Record behind process_: the handles and id from CreateProcessA, the pipe's write end, and the
// exit code once known.
struct Win32 {
    PROCESS_INFORMATION info{};
    HANDLE input = nullptr;
    bool ended = false;
    int status = -1;
};

// Wraps each argument in double quotes and puts a backslash before each embedded quote, so a"b
// becomes "a\"b".
std::string quoted(const std::string &arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

HANDLE open_output(const std::string &path) {
    // bInheritHandle is TRUE because the child receives only handles that were created
    // inheritable.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // CREATE_ALWAYS truncates an existing file, as O_TRUNC does on POSIX.
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE open_input(const std::string &path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A directory's handle, which every read refuses.
HANDLE open_directory(const std::string &path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a directory at all.
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The handle a child gets for one stream; `usual` is what it gets normally.
HANDLE stream_handle(StreamSetup setup, HANDLE usual, const std::string &input_file, bool input) {
    switch (setup) {
    case StreamSetup::none:
        return nullptr;
    case StreamSetup::invalid:
        return INVALID_HANDLE_VALUE;
    case StreamSetup::null_device:
        return input ? open_input("NUL") : open_output("NUL");
    case StreamSetup::file:
        return open_input(input_file);
    case StreamSetup::directory:
        return open_directory(input_file);
    default:
        // usual gives the handle passed in, which is the pipe's read end for input. For usual
        // output and error, start opens the files itself and does not call this.
        return usual;
    }
}

// Why a start failed, with the system's text for `error`, on standard
// error; false for the caller to return.
bool start_failed(const std::string &program, const char *step, DWORD error) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    size_t size = strlen(text);
    // FormatMessageA's text ends with a line break, which is stripped so the report stays on one
    // line.
    while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r'))
        text[--size] = '\0';
    fprintf(stderr, "could not start %s: %s failed: %s (error %lu)\n", program.c_str(), step, text,
            static_cast<unsigned long>(error));
    return false;
}

// The handle; the system's error for the first one not opened is kept in
// `error` (a later open that succeeds may set another).
HANDLE noting_error(HANDLE handle, DWORD *error) {
    if (handle == INVALID_HANDLE_VALUE && *error == 0)
        *error = GetLastError();
    return handle;
}

// The stream whose file could not be opened (a stream set up as invalid
// is meant so), or nullptr.
const char *unopened_stream(HANDLE in, HANDLE out, HANDLE err, const ChildStreams &streams) {
    if (in == INVALID_HANDLE_VALUE && streams.input != StreamSetup::invalid)
        return "opening its input";
    if (out == INVALID_HANDLE_VALUE && streams.output != StreamSetup::invalid)
        return "opening its output's file";
    if (err == INVALID_HANDLE_VALUE && streams.error != StreamSetup::invalid)
        return "opening its errors' file";
    return nullptr;
}

void close_own(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

}  // namespace

ChildProcess::~ChildProcess() {
    kill();
    delete static_cast<Win32 *>(process_);
}

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &stdout_path,
                         const std::string &stderr_path, const ChildStreams &streams) {
    kill();  // a fixture may start the same program again
    delete static_cast<Win32 *>(process_);
    process_ = nullptr;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return start_failed(argv[0], "CreatePipe for its input", GetLastError());
    // The write end must not be inherited: a child holding its own copy would never see its input
    // end after close_input.
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    DWORD error = 0;
    // For usual input this is read_end itself, which is why the cleanup below compares in with
    // read_end before closing it.
    HANDLE in = noting_error(stream_handle(streams.input, read_end, streams.input_file, true), &error);
    HANDLE out = noting_error(streams.output == StreamSetup::usual ? open_output(stdout_path)
                                                                   : stream_handle(streams.output, nullptr, "", false),
                              &error);
    HANDLE err = noting_error(streams.error == StreamSetup::usual ? open_output(stderr_path)
                                                                  : stream_handle(streams.error, nullptr, "", false),
                              &error);
    const char *refused = unopened_stream(in, out, err, streams);
    if (refused != nullptr) {
        CloseHandle(read_end);
        CloseHandle(write_end);
        // read_end was already closed just above, so in is closed separately only when it is a
        // different handle; close_own ignores null and invalid handles.
        if (in != read_end)
            close_own(in);
        close_own(out);
        close_own(err);
        return start_failed(argv[0], refused, error);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string command;
    // Every argument is quoted, and argv[0] also goes through native_path: ["/b/prog", "x"]
    // becomes "Z:\b\prog" "x".
    for (size_t i = 0; i < argv.size(); ++i)
        command += (i ? " " : "") + quoted(i == 0 ? native_path(argv[i]) : argv[i]);
    Win32 *p = new Win32;
    // bInheritHandles is TRUE so that the inheritable stream handles reach the child.
    BOOL ok = CreateProcessA(native_path(argv[0]).c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &p->info);
    // Read at once, before the CloseHandle calls below can change the last error.
    error = ok ? 0 : GetLastError();
    // The parent's copies of the child's stream handles are closed whether or not the process
    // started; only write_end is kept.
    CloseHandle(read_end);
    if (in != read_end)
        close_own(in);
    close_own(out);
    close_own(err);
    if (!ok) {
        CloseHandle(write_end);
        delete p;
        return start_failed(argv[0], "CreateProcess", error);
    }
    p->input = write_end;
    process_ = p;
    return true;
}

bool ChildProcess::write_input(const std::string &bytes) {
    Win32 *p = static_cast<Win32 *>(process_);
    DWORD written = 0;
    // A single WriteFile call; the result is true only when every byte was written in it.
    return WriteFile(p->input, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

void ChildProcess::close_input() {
    Win32 *p = static_cast<Win32 *>(process_);
    if (p != nullptr && p->input != nullptr) {
        CloseHandle(p->input);
        p->input = nullptr;
    }
}

int ChildProcess::wait(double seconds) {
    Win32 *p = static_cast<Win32 *>(process_);
    if (!p->ended) {
        // The wait is in milliseconds, so 2.5 seconds waits 2500 ms. A timeout or failure returns
        // -1 and leaves ended false, so a later wait can try again.
        if (WaitForSingleObject(p->info.hProcess, static_cast<DWORD>(seconds * 1000)) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(p->info.hProcess, &code);
        p->ended = true;
        p->status = static_cast<int>(code);
    }
    return p->status;
}

void ChildProcess::kill() {
    Win32 *p = static_cast<Win32 *>(process_);
    if (p == nullptr)
        return;
    close_input();
    if (!p->ended) {
        // 137 matches the POSIX kill's status of 128 + SIGKILL, so tests can check one value on
        // both platforms.
        TerminateProcess(p->info.hProcess, 137);
        // Waits up to ten seconds for the termination to take effect before marking the child as
        // ended.
        WaitForSingleObject(p->info.hProcess, 10000);
        p->ended = true;
        p->status = 137;
    }
    // The handles are closed even when the child had already ended. Zeroing info means a later
    // kill passes null handles instead of stale ones, and id then gives 0.
    CloseHandle(p->info.hProcess);
    CloseHandle(p->info.hThread);
    p->info = PROCESS_INFORMATION{};
}

long ChildProcess::id() const {
    const Win32 *p = static_cast<const Win32 *>(process_);
    return p != nullptr ? static_cast<long>(p->info.dwProcessId) : 0;
}

// Build paths are POSIX paths when the tests run under Wine: its drive Z:
// is the host's root.
long ChildProcess::peak_resident_kb() const {
    const Win32 *p = static_cast<const Win32 *>(process_);
    PROCESS_MEMORY_COUNTERS counters{};
    if (p == nullptr || !GetProcessMemoryInfo(p->info.hProcess, &counters, sizeof counters))
        return -1;
    // PeakWorkingSetSize is in bytes, so 8388608 gives 8192 KiB.
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

std::string native_path(const std::string &path) {
    if (path.empty() || path[0] != '/')
        return path;
    // /home/x/b becomes Z:\home\x\b; paths that do not start with '/' were returned unchanged
    // above.
    std::string out = "Z:" + path;
    for (char &c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

std::string make_temp_dir() {
    char base[MAX_PATH + 1] = {};
    // The temporary path ends with a backslash, so the name is appended directly.
    GetTempPathA(sizeof base, base);
    // Tries numbered names until one is new; any error other than an existing name gives "".
    for (unsigned i = 0;; ++i) {
        std::string dir = std::string(base) + "brisko-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount()) + "-" + std::to_string(i);
        if (CreateDirectoryA(dir.c_str(), nullptr))
            return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return "";
    }
}

void set_env(const std::string &name, const std::string &value) {
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

double seconds_now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // Counter ticks divided by ticks per second give seconds.
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void sleep_seconds(double seconds) {
    // Milliseconds, truncated: 0.0105 sleeps 10 ms.
    Sleep(static_cast<DWORD>(seconds * 1000));
}

}  // namespace testsupport
