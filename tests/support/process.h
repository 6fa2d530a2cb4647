// Child processes for black-box tests: standard input through a pipe that
// the test writes and closes, standard output and error into files.
#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include <string>
#include <vector>

namespace testsupport {

// How a child gets one of its standard streams, for runs that test what a
// program does without a usable one.
enum class StreamSetup {
    usual,        // input: the pipe of write_input; output, error: the file
    none,         // not handed over (POSIX: the descriptor closed; Windows: a null handle)
    invalid,      // Windows: INVALID_HANDLE_VALUE; POSIX, which has no such thing: as none
    null_device,  // /dev/null, NUL
    file,         // input only: the file named by input_file
    directory,    // input only: the directory named by input_file (every read fails)
};

struct ChildStreams {
    StreamSetup input = StreamSetup::usual;
    StreamSetup output = StreamSetup::usual;
    StreamSetup error = StreamSetup::usual;
    std::string input_file;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // argv[0] is the program's path. Output goes to the two files. False
    // when it could not be started; then standard error says which step
    // failed and the system's reason, so that a log seen once explains it.
    bool start(const std::vector<std::string> &argv, const std::string &stdout_path, const std::string &stderr_path,
               const ChildStreams &streams = ChildStreams());
    bool write_input(const std::string &bytes);
    void close_input();
    // The exit status, or -1 when the child has not ended within the time.
    int wait(double seconds);
    void kill();
    // The child's process identifier; 0 before it has started.
    long id() const;
    // The most memory the running child has had resident (its peak working
    // set), in KiB; -1 when it cannot be had.
    long peak_resident_kb() const;

private:
    void *process_ = nullptr;  // platform's own record
};

// Between a directory and a name in a path: "/", or "\\" on Windows.
extern const char kPathSeparator[];

// A path as the platform's programs take it: under Wine a POSIX path of
// the host (a build path) becomes one on drive Z:; elsewhere unchanged.
std::string native_path(const std::string &path);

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
