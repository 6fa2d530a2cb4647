// Deadlines for the POSIX waits that take an absolute time on
// CLOCK_MONOTONIC (pthread_clockjoin_np, sem_clockwait).
#ifndef PLATFORM_DEADLINE_POSIX_H
#define PLATFORM_DEADLINE_POSIX_H

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {

// The kernel's own monotonic clock, read past the C library: the kernel
// counts these waits on it, so a deadline must come from the same clock and
// not from a reading that a preloaded library (the tests' fast clock) has
// changed. The calendar clock is no good for a deadline at all: a step of
// it during the wait would end the wait early or put it off.
inline timespec kernel_monotonic_now() {
    timespec now{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return now;
}

inline timespec kernel_monotonic_after(unsigned milliseconds) {
    timespec deadline = kernel_monotonic_now();
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

}  // namespace platform

#endif
