#include "platform/guard.h"

#include <errno.h>
#include <unistd.h>

#include "platform/deadline-posix.h"

namespace platform {

uint64_t guard_clock_ms() {
    const timespec now = kernel_monotonic_now();
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void guard_clock_init() {}

uint64_t guard_start_clock_ms() {
    return guard_clock_ms();
}

// clock_nanosleep, not nanosleep: the tests' fast clock shortens only the
// latter, and a guard that checked thousands of times a second would take
// a processor for nothing.
void guard_pause_ms(unsigned milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

void end_process_now(int status) {
    _exit(status);
}

}  // namespace platform
