// Runs one command and reports what it cost, for the benchmark suite (a
// Linux tool, like the suite itself):
//
//   bench_exec --report FILE [--stdin-file INPUT] [--pid-file FILE] -- command [arguments]
//
// With --stdin-file the command reads INPUT through a pipe that this
// program fills, so that the command's side is a pipe like any other; the
// calendar time of the first byte written is reported. The report is one
// line of name=value pairs: wall (seconds from start to end), user and sys
// (the command's processor time, its waited-for children included), maxrss
// (peak resident memory in KiB), first_byte_ns, status (exit status, or 128
// plus the signal).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/platform/times.h"

namespace {

const size_t kCopyBlock = 1 << 20;

struct Options {
    std::string report;
    std::string stdin_file;
    std::string pid_file;
    std::vector<char *> command;
};

bool parse_options(int argc, char **argv, Options *options) {
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const char *value = argv[++i];
        if (name == "--report")
            options->report = value;
        else if (name == "--stdin-file")
            options->stdin_file = value;
        else if (name == "--pid-file")
            options->pid_file = value;
        else
            return false;
    }
    for (++i; i < argc; ++i)
        options->command.push_back(argv[i]);
    options->command.push_back(nullptr);
    return !options->report.empty() && options->command.size() > 1;
}

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the file into the pipe; the time of the first byte, or 0.
int64_t feed(const std::string &path, int pipe_fd) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        perror(path.c_str());
        return 0;
    }
    std::vector<char> block(kCopyBlock);
    int64_t first_byte_ns = 0;
    ssize_t got;
    while ((got = read(in, block.data(), block.size())) > 0) {
        if (first_byte_ns == 0)
            first_byte_ns = benchplatform::calendar_ns();
        if (!write_all(pipe_fd, block.data(), static_cast<size_t>(got)))
            break;  // the command stopped reading
    }
    close(in);
    return first_byte_ns;
}

void write_pid(const std::string &path, pid_t pid) {
    FILE *out = fopen(path.c_str(), "w");
    if (out == nullptr)
        return;
    fprintf(out, "%d\n", static_cast<int>(pid));
    fclose(out);
}

double seconds_of(const timeval &value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse_options(argc, argv, &options)) {
        fprintf(stderr,
                "usage: bench_exec --report FILE [--stdin-file INPUT] [--pid-file FILE] -- command [arguments]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    int pipe_fds[2] = {-1, -1};
    if (!options.stdin_file.empty() && pipe2(pipe_fds, O_CLOEXEC) != 0) {
        perror("pipe");
        return 2;
    }
    double started = benchplatform::monotonic_seconds();
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        if (pipe_fds[0] >= 0)
            dup2(pipe_fds[0], 0);
        execvp(options.command[0], options.command.data());
        perror(options.command[0]);
        _exit(127);
    }
    if (!options.pid_file.empty())
        write_pid(options.pid_file, pid);
    int64_t first_byte_ns = 0;
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);
        first_byte_ns = feed(options.stdin_file, pipe_fds[1]);
        close(pipe_fds[1]);
    }
    int status = 0;
    rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("wait4");
            return 2;
        }
    }
    double wall = benchplatform::monotonic_seconds() - started;
    int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE *report = fopen(options.report.c_str(), "w");
    if (report == nullptr) {
        perror(options.report.c_str());
        return 2;
    }
    fprintf(report, "wall=%.6f user=%.6f sys=%.6f maxrss=%ld first_byte_ns=%lld status=%d\n", wall,
            seconds_of(usage.ru_utime), seconds_of(usage.ru_stime), usage.ru_maxrss,
            static_cast<long long>(first_byte_ns), exit_status);
    fclose(report);
    return exit_status;
}
