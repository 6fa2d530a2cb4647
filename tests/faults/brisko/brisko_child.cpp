/*
 * Starts brisko (BRISKO_PATH) as a forked child with its standard output and error sent to files
 * and its standard input set up as BriskoOptions asks. The test can then feed it input, wait for
 * its end with a deadline, and inspect it through /proc. start builds argv and the environment
 * before the fork, so between fork and exec the child only rearranges descriptors and calls
 * execve. The pipe's write end stays in input_ until close_input. wait records the exit status
 * once in reaped_ and status_, and the destructor checks these to kill a child that has not been
 * reaped.
 */
#include "tests/faults/brisko/brisko_child.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/proc_view.h"
#include "tests/support/process.h"

namespace faults {

namespace {

// In the child, between fork and exec: only async-signal-safe calls.
void arrange_streams(const BriskoOptions &options, int pipe_read, const char *out_path, const char *err_path) {
    int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    if (options.stderr_closed) {
        close(2);
    } else {
        int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
    }
    // After dup2, the copy on descriptor 0 has no close-on-exec flag, so it is the only pipe end
    // that brisko inherits.
    switch (options.input) {
    case StdinKind::pipe:
        dup2(pipe_read, 0);
        break;
    case StdinKind::closed:
        close(0);
        break;
    case StdinKind::dev_null:
        dup2(open("/dev/null", O_RDONLY), 0);
        break;
    case StdinKind::non_blocking_pipe:
        dup2(pipe_read, 0);
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        break;
    case StdinKind::directory:
        dup2(open("/", O_RDONLY | O_DIRECTORY), 0);
        break;
    }
    // Everything above 2 was opened close-on-exec, or is closed here.
    for (int fd = 3; fd < 64; ++fd)
        close(fd);
}

}  // namespace

BriskoChild::~BriskoChild() {
    close_input();
    // Only a started child that has not been reaped is killed, and waitpid then collects it so no
    // zombie is left behind.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool BriskoChild::start(const BriskoOptions &options, const std::string &stdout_path, const std::string &stderr_path) {
    // With SIGPIPE ignored, a write to a child that has ended fails in write_input instead of
    // ending the test process.
    signal(SIGPIPE, SIG_IGN);
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program unless arrange_streams copies one
    // onto descriptor 0.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    // Made before the fork: the test may run threads of its own.
    std::vector<std::string> additions = options.environment;
    std::vector<char *> environment;
    for (char **entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    for (std::string &addition : additions)
        environment.push_back(&addition[0]);
    environment.push_back(nullptr);
    char *const argv[] = {const_cast<char *>(BRISKO_PATH), nullptr};
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        arrange_streams(options, pipe_fds[0], stdout_path.c_str(), stderr_path.c_str());
        execve(BRISKO_PATH, argv, environment.data());
        // Status 127 is what wait reports when execve failed.
        _exit(127);
    }
    // The parent drops its read end, so that closing input_ later gives the child end of input.
    close(pipe_fds[0]);
    pid_ = pid;
    input_ = pipe_fds[1];
    // For the other input kinds nobody writes to the pipe, so input_ becomes -1 at once and
    // write_input then fails.
    if (options.input != StdinKind::pipe && options.input != StdinKind::non_blocking_pipe)
        close_input();
    return true;
}

bool BriskoChild::write_input(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Partial writes are resumed from done. A result of 0 or less, such as EPIPE once the
        // child has ended, gives false.
        ssize_t n = write(input_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void BriskoChild::close_input() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

int BriskoChild::wait(double seconds, ChildUsage *usage) {
    double deadline = testsupport::seconds_now() + seconds;
    while (!reaped_) {
        int status = 0;
        rusage used{};
        pid_t got = wait4(pid_, &status, WNOHANG, &used);
        if (got == pid_) {
            reaped_ = true;
            // For example, a child killed by SIGKILL (9) yields 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (usage != nullptr) {
                usage->cpu_seconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                                     static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
                usage->peak_resident_kb = used.ru_maxrss;
            }
            break;
        }
        // A timeout leaves reaped_ false, so a later wait can still collect the status. The loop
        // polls every 10 ms.
        if (testsupport::seconds_now() > deadline)
            return -1;
        testsupport::sleep_seconds(0.01);
    }
    // Once reaped, later calls return the stored status at once and leave usage untouched.
    return status_;
}

int BriskoChild::thread_count() const {
    const std::vector<long> threads = testsupport::thread_ids(pid_);
    return threads.empty() ? -1 : static_cast<int>(threads.size());
}

int BriskoChild::descriptor_count() const {
    return testsupport::descriptor_count(pid_);
}

std::vector<unsigned long> BriskoChild::sockets_connecting_to(int port) const {
    std::set<unsigned long> own;
    for (const std::string &target : testsupport::descriptor_targets(pid_)) {
        // A target such as "socket:[12345]" gives inode 12345, parsed after the 8-character
        // prefix.
        if (target.rfind("socket:[", 0) == 0)
            own.insert(strtoul(target.c_str() + 8, nullptr, 10));
    }
    // Lines of the IPv4 table: "sl local rem st tx:rx tr:when retrnsmt uid
    // timeout inode ...", addresses as hex "0100007F:1F90"; state 02 is SYN_SENT.
    char wanted[32];
    // For example, port 8080 gives "0100007F:1F90".
    snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
    std::istringstream table(testsupport::read_file("/proc/" + std::to_string(pid_) + "/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    std::vector<unsigned long> connecting;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // Only the tenth field, the inode, is kept; the fields before it are read just to be
        // skipped.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // Requiring the inode to be one of the child's own descriptors drops other processes'
        // sockets listed in the same table.
        if (remote == wanted && state == "02" && own.count(inode) != 0)
            connecting.push_back(inode);
    }
    return connecting;
}

}  // namespace faults
