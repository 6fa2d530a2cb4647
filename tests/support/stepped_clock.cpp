#include "tests/support/stepped_clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testsupport {

SteppedClock::~SteppedClock() {
    if (added_seconds_ != nullptr)
        munmap(added_seconds_, sizeof *added_seconds_);
}

bool SteppedClock::create(const std::string &control_path) {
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
    return {std::string("LD_PRELOAD=") + FAST_CLOCK_LIBRARY, "FAST_CLOCK_RATE=1000", "STEPPED_CLOCK_FILE=" + path_};
}

void SteppedClock::advance(int seconds) {
    if (added_seconds_ != nullptr)
        __atomic_fetch_add(added_seconds_, static_cast<int64_t>(seconds), __ATOMIC_RELEASE);
}

}  // namespace testsupport
