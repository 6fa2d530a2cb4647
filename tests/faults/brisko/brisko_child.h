// brisko as a child process with the standard streams a fault calls for,
// its process id (for /proc) and its resource use once it has ended.
#ifndef TESTS_FAULTS_BRISKO_BRISKO_CHILD_H
#define TESTS_FAULTS_BRISKO_BRISKO_CHILD_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace faults {

enum class StdinKind {
    pipe,               // written by the test, closed by close_input
    closed,             // descriptor 0 not open at all
    dev_null,           // at its end from the start
    non_blocking_pipe,  // as pipe, left with O_NONBLOCK as some parents do
    directory,          // a directory: every read fails (EISDIR)
};

// The threads of brisko's own while it runs (not counting what a sanitizer
// runtime adds): the supervisor, the reader of standard input, one worker,
// the watchdog and its two last-words threads (one for each output).
const int kBriskoThreads = 6;

struct BriskoOptions {
    StdinKind input = StdinKind::pipe;
    bool stderr_closed = false;            // descriptor 2 not open at all
    std::vector<std::string> environment;  // entries added to the test's own
};

struct ChildUsage {
    double cpu_seconds = 0;  // user + system
    long peak_resident_kb = 0;
};

class BriskoChild {
public:
    BriskoChild() = default;
    ~BriskoChild();  // kills the child if it still runs
    BriskoChild(const BriskoChild &) = delete;
    BriskoChild &operator=(const BriskoChild &) = delete;

    // Standard output and (unless closed) standard error go to the files.
    bool start(const BriskoOptions &options, const std::string &stdout_path, const std::string &stderr_path);
    bool write_input(const std::string &bytes);
    void close_input();
    // The exit status, or -1 when the child has not ended within the time.
    int wait(double seconds, ChildUsage *usage = nullptr);
    pid_t pid() const { return pid_; }

    // Entries of /proc/<pid>/task and /proc/<pid>/fd; -1 when unreadable.
    int thread_count() const;
    int descriptor_count() const;
    // The inode numbers of the child's sockets that wait in connect (SYN
    // sent, no answer yet) for 127.0.0.1:`port`.
    std::vector<unsigned long> sockets_connecting_to(int port) const;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

}  // namespace faults

#endif
