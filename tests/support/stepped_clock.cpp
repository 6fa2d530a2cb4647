#include "tests/support/stepped_clock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>

namespace testsupport {

namespace {

// The dynamic loader splits LD_PRELOAD at spaces and colons, so a library
// whose path holds one (a checkout in "a checkout") is named by a copy in a
// folder whose path holds neither; "" when none could be made.
std::string preloadable_copy(const std::string &library, std::string *made_folder) {
    if (library.find_first_of(" :") == std::string::npos)
        return library;
    const char *tmpdir = getenv("TMPDIR");
    std::string base = tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
    if (base.find_first_of(" :") != std::string::npos)
        base = "/tmp";
    std::string folder = base + "/brisko-clock-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr)
        return "";
    *made_folder = folder;
    const std::string copy = *made_folder + "/libbrisko_fast_clock.so";
    std::error_code error;
    std::filesystem::copy_file(library, copy, error);
    return error ? "" : copy;
}

}  // namespace

SteppedClock::~SteppedClock() {
    if (added_seconds_ != nullptr)
        munmap(added_seconds_, sizeof *added_seconds_);
    if (!copy_folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(copy_folder_, ignored);
    }
}

bool SteppedClock::create(const std::string &control_path) {
    if (library_.empty())
        library_ = preloadable_copy(FAST_CLOCK_LIBRARY, &copy_folder_);
    if (library_.empty())
        return false;
    int fd = open(control_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    void *mapped = MAP_FAILED;
    if (ftruncate(fd, sizeof *added_seconds_) == 0)
        mapped = mmap(nullptr, sizeof *added_seconds_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED)
        return false;
    if (added_seconds_ != nullptr)
        munmap(added_seconds_, sizeof *added_seconds_);
    path_ = control_path;
    added_seconds_ = static_cast<int64_t *>(mapped);
    return true;
}

std::vector<std::string> SteppedClock::environment() const {
    // Pauses a thousand times shorter: the supervisor looks at the clock
    // every millisecond, so a step is acted on at once.
    return {"LD_PRELOAD=" + library_, "FAST_CLOCK_RATE=1000", "STEPPED_CLOCK_FILE=" + path_};
}

void SteppedClock::advance(int seconds) {
    if (added_seconds_ != nullptr)
        __atomic_fetch_add(added_seconds_, static_cast<int64_t>(seconds), __ATOMIC_RELEASE);
}

}  // namespace testsupport
