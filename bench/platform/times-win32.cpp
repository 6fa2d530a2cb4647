/*
 * FILETIME counts 100-ns ticks since 1601, shifted here to the Unix epoch; the performance counter
 * serves as the monotonic clock.
 */
#include "bench/platform/times.h"

#include <windows.h>

namespace benchplatform {

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
const int64_t kFiletimeAtUnixEpoch = 116444736000000000LL;

int64_t ticks_of(const FILETIME &value) {
    // Joins the two 32-bit halves into one tick count.
    return static_cast<int64_t>((static_cast<uint64_t>(value.dwHighDateTime) << 32) | value.dwLowDateTime);
}

}  // namespace

int64_t calendar_ns() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (ticks_of(now) - kFiletimeAtUnixEpoch) * 100;
}

int64_t coarse_calendar_ns() {
    return calendar_ns();
}

double monotonic_seconds() {
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    // The count divided by its frequency gives seconds; the frequency is asked on every call.
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

ProcessorTime process_processor_time() {
    FILETIME created, ended, kernel, user;
    ProcessorTime time;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return time;
    // Kernel and user times are tick counts; 1e7 ticks make one second.
    time.user = static_cast<double>(ticks_of(user)) / 1e7;
    time.system = static_cast<double>(ticks_of(kernel)) / 1e7;
    return time;
}

}  // namespace benchplatform
