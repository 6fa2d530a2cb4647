/*
 * Reads the clocks through clock_gettime and the processor time through getrusage for the whole
 * calling process.
 */
#include "bench/platform/times.h"

#include <sys/resource.h>
#include <time.h>

namespace benchplatform {

namespace {

double seconds_of(const timeval &value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

}  // namespace

int64_t calendar_ns() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds are widened to 64 bits before scaling; 1700000000 s gives 1.7e18 ns, within int64_t.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t coarse_calendar_ns() {
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

ProcessorTime process_processor_time() {
    rusage usage;
    ProcessorTime time;
    // On failure both times stay 0, so a Stopwatch sees no processor time pass.
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return time;
    time.user = seconds_of(usage.ru_utime);
    time.system = seconds_of(usage.ru_stime);
    return time;
}

}  // namespace benchplatform
