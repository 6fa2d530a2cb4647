/*
 * POSIX side of the child-process helpers. start forks a child that rewires its standard streams
 * and execs the program, and the parent keeps the write end of a pipe as the child's input in a
 * Posix record held in process_. write_input, close_input, wait and kill act on that record. wait
 * polls waitpid until a deadline, and kill sends SIGKILL and reaps; both store the status so later
 * calls return it. The file also holds the clock, sleep, temporary-directory and environment
 * helpers.
 */
#include "tests/support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testsupport {

const char kPathSeparator[] = "/";

const char kPressureFolder[] = "/proc/pressure/";

namespace {
// Record behind process_: the child's pid, the pipe end the test writes, and, once reaped, its
// folded status.
struct Posix {
    pid_t pid = -1;
    int input = -1;
    bool reaped = false;
    int status = -1;
};
}  // namespace

ChildProcess::~ChildProcess() {
    kill();
    delete static_cast<Posix *>(process_);
}

namespace {

// In the child, between fork and exec: only async-signal-safe calls.
void set_stream(int target, StreamSetup setup, const char *path, int flags) {
    switch (setup) {
    case StreamSetup::none:
    case StreamSetup::invalid:
        // none and invalid both just close the descriptor, so the program starts with that stream
        // missing.
        close(target);
        return;
    case StreamSetup::null_device:
        path = "/dev/null";
        break;
    default:
        break;
    }
    // file and directory setups fall through with the caller's path; the 0644 mode only matters
    // when O_CREAT makes an output file.
    int fd = open(path, flags, 0644);
    // open may already return target when that number was free, in which case no dup2 is needed.
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

// Why a start failed, on standard error; false for the caller to return.
bool start_failed(const std::string &program, const char *step) {
    fprintf(stderr, "could not start %s: %s failed: %s\n", program.c_str(), step, strerror(errno));
    return false;
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &stdout_path,
                         const std::string &stderr_path, const ChildStreams &streams) {
    // Killing and freeing any earlier record first lets one object be reused without leaving the
    // old child running.
    kill();  // a fixture may start the same program again
    delete static_cast<Posix *>(process_);
    process_ = nullptr;
    // Ignored so that writing to a child that has exited makes write_input return false instead of
    // ending the test process.
    signal(SIGPIPE, SIG_IGN);
    int pipe_fds[2];
    // O_CLOEXEC keeps both ends out of the exec'd program. The copy that dup2 places on descriptor
    // 0 does not carry the flag, so only standard input survives.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return start_failed(argv[0], "its input's pipe");
    pid_t pid = fork();
    if (pid < 0) {
        // close may change errno, so the fork error is saved for start_failed's message.
        const int error = errno;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        errno = error;
        return start_failed(argv[0], "fork");
    }
    if (pid == 0) {
        const int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
        set_stream(1, streams.output, stdout_path.c_str(), kWrite);
        set_stream(2, streams.error, stderr_path.c_str(), kWrite);
        if (streams.input == StreamSetup::usual)
            dup2(pipe_fds[0], 0);
        else
            set_stream(0, streams.input, streams.input_file.c_str(), O_RDONLY);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // Returns only on failure.
        execvp(args[0], args.data());
        // Said at once in the child's standard error, so that the test can
        // tell a program that never started from one that does not answer.
        const char *reason = strerror(errno);
        const char *parts[] = {"cannot start ", args[0], ": ", reason, "\n"};
        for (const char *part : parts) {
            if (write(2, part, strlen(part)) < 0)
                break;
        }
        // _exit skips the atexit handlers and the stdio buffers the child copied from the parent
        // at fork.
        _exit(127);
    }
    // The parent keeps only the write end. After closing its copy of the read end, the child's
    // input ends when close_input closes the write end.
    close(pipe_fds[0]);
    Posix *p = new Posix;
    p->pid = pid;
    p->input = pipe_fds[1];
    process_ = p;
    return true;
}

long ChildProcess::peak_resident_kb() const {
    const Posix *p = static_cast<const Posix *>(process_);
    if (p == nullptr)
        return -1;
    std::ifstream status("/proc/" + std::to_string(p->pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // For a line such as "VmHWM:    2048 kB", stol skips the spaces and stops at " kB", giving
        // 2048.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

std::string native_path(const std::string &path) {
    return path;
}

bool ChildProcess::write_input(const std::string &bytes) {
    Posix *p = static_cast<Posix *>(process_);
    size_t done = 0;
    // Loops because a pipe write may be partial. An n of 0 or less, such as EPIPE once the child
    // has closed its input, gives false.
    while (done < bytes.size()) {
        ssize_t n = write(p->input, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ChildProcess::close_input() {
    Posix *p = static_cast<Posix *>(process_);
    if (p != nullptr && p->input >= 0) {
        close(p->input);
        p->input = -1;
    }
}

int ChildProcess::wait(double seconds) {
    Posix *p = static_cast<Posix *>(process_);
    double deadline = seconds_now() + seconds;
    while (!p->reaped) {
        int status = 0;
        pid_t got = waitpid(p->pid, &status, WNOHANG);
        if (got == p->pid) {
            p->reaped = true;
            // A signal death is folded into 128 + the signal number, so a SIGKILL reads as 137.
            p->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Polling every 10 ms instead of blocking is what bounds the wait. -1 leaves the child
        // running and unreaped for a later call.
        if (seconds_now() > deadline)
            return -1;
        sleep_seconds(0.01);
    }
    return p->status;
}

void ChildProcess::kill() {
    Posix *p = static_cast<Posix *>(process_);
    if (p == nullptr)
        return;
    close_input();
    if (!p->reaped) {
        ::kill(p->pid, SIGKILL);
        int status = 0;
        // The blocking waitpid reaps the child so no zombie stays. The status is then 128 +
        // SIGKILL whatever the child did just before.
        waitpid(p->pid, &status, 0);
        p->reaped = true;
        p->status = 128 + SIGKILL;
    }
}

long ChildProcess::id() const {
    const Posix *p = static_cast<const Posix *>(process_);
    return p != nullptr ? static_cast<long>(p->pid) : 0;
}

std::string make_temp_dir() {
    const char *base = getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, which is why the string's own buffer is passed.
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/brisko-test-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        return "";
    return pattern;
}

void set_env(const std::string &name, const std::string &value) {
    setenv(name.c_str(), value.c_str(), 1);
}

double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void sleep_seconds(double seconds) {
    // Split into whole seconds and nanoseconds: 0.01 gives {0, 10000000}.
    timespec t{static_cast<time_t>(seconds),
               static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    nanosleep(&t, nullptr);
}

}  // namespace testsupport
