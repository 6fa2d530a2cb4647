// Clocks for the benchmark programs: the calendar clock in nanoseconds (so
// that a time taken in one process can be compared with one taken in
// another, or by the shell), a monotonic clock, and the processor time that
// the calling process has used.
#ifndef BENCH_PLATFORM_TIMES_H
#define BENCH_PLATFORM_TIMES_H

#include <stdint.h>

namespace benchplatform {

// Nanoseconds since 1970-01-01 00:00 UTC.
int64_t calendar_ns();
// The same, a few milliseconds behind at most, for a program that takes it
// so often that a precise reading would be a cost of its own: a load from
// memory where the precise clock reads the processor's counter (on Windows
// both are the system time, which is as coarse).
int64_t coarse_calendar_ns();

// Seconds on a clock that never goes back; only differences mean anything.
double monotonic_seconds();

// User and system time of the whole process so far, in seconds.
struct ProcessorTime {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
};
ProcessorTime process_processor_time();

}  // namespace benchplatform

#endif
