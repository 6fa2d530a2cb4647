// Child processes for black-box tests: standard input through a pipe that
// the test writes and closes, standard output and error into files.
#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // argv[0] is the program's path. Output goes to the two files.
    bool start(const std::vector<std::string> &argv, const std::string &stdout_path, const std::string &stderr_path);
    bool write_input(const std::string &bytes);
    void close_input();
    // The exit status, or -1 when the child has not ended within the time.
    int wait(double seconds);
    void kill();
    // The child's process identifier; 0 before it has started.
    long id() const;

private:
    void *process_ = nullptr;  // platform's own record
};

// A fresh empty directory for one test's files.
std::string make_temp_dir();
// Removes a directory and everything in it; false when something stayed.
bool remove_tree(const std::string &path);
std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &bytes);
void set_env(const std::string &name, const std::string &value);
double seconds_now();  // a monotonic clock
void sleep_seconds(double seconds);

// Seconds since boot in which the kernel saw work wait for a processor, for
// memory or for input and output (its pressure stall figures, summed); its
// growth over a span is how far the machine held up the programs in it.
// Negative where the system keeps no such figures.
double machine_stall_seconds();
// Where the kernel's pressure figures are: Linux's /proc/pressure, which a
// program under Wine finds on its drive Z:.
extern const char kPressureFolder[];

}  // namespace testsupport

#endif
