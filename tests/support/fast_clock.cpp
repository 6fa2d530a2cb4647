// Preloaded into brisko by the restart runs, to make 300 seconds pass at
// the test's pace. It takes over the calendar clock (time), the monotonic
// clock (clock_gettime with CLOCK_MONOTONIC, and CLOCK_MONOTONIC_COARSE,
// which the supervisor's tick count reads) and pauses (nanosleep):
//   FAST_CLOCK_RATE=<n>       both clocks run n times faster from the start
//                             of the process, and pauses are n times
//                             shorter;
//   STEPPED_CLOCK_FILE=<path> both clocks instead stand at their readings at
//                             the start of the process plus the seconds
//                             that the test has added in that file
//                             (stepped_clock.h): they move only when the test
//                             moves them, so a restart comes exactly when
//                             the test asks for one. Pauses still shrink by
//                             FAST_CLOCK_RATE.
// Unlike a general time-faking library it holds no descriptor (the control
// file is mapped and closed at once), so the process's descriptors can be
// counted and its standard streams stay as the test arranged them.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

double rate = 1;
timespec started_calendar{};
timespec started_monotonic{};
const int64_t *added_seconds = nullptr;  // in the shared mapping of the control file

// The system's own clocks, without going through the clock_gettime below.
timespec real_clock(clockid_t clock) {
    timespec now{};
    syscall(SYS_clock_gettime, clock, &now);
    return now;
}

double seconds_of(const timespec &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

timespec timespec_of(double seconds) {
    const time_t whole = static_cast<time_t>(seconds);
    return timespec{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
}

// What `clock` shows now: its reading at the start, plus the seconds added
// by the test, or plus the time since the start at the rate.
timespec faked(clockid_t clock, const timespec &started) {
    if (added_seconds != nullptr) {
        timespec now = started;
        now.tv_sec += static_cast<time_t>(__atomic_load_n(added_seconds, __ATOMIC_ACQUIRE));
        return now;
    }
    const double since = seconds_of(real_clock(clock)) - seconds_of(started);
    return timespec_of(seconds_of(started) + since * rate);
}

const int64_t *map_control_file(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void *mapped = mmap(nullptr, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    return mapped != MAP_FAILED ? static_cast<const int64_t *>(mapped) : nullptr;
}

__attribute__((constructor)) void start_clock() {
    const char *text = getenv("FAST_CLOCK_RATE");
    if (text != nullptr && atof(text) > 0)
        rate = atof(text);
    started_calendar = real_clock(CLOCK_REALTIME);
    started_monotonic = real_clock(CLOCK_MONOTONIC);
    const char *control = getenv("STEPPED_CLOCK_FILE");
    if (control != nullptr)
        added_seconds = map_control_file(control);
}

}  // namespace

extern "C" time_t time(time_t *out) {
    const time_t now = faked(CLOCK_REALTIME, started_calendar).tv_sec;
    if (out != nullptr)
        *out = now;
    return now;
}

extern "C" int clock_gettime(clockid_t clock, timespec *now) {
    if (clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_COARSE) {
        *now = faked(CLOCK_MONOTONIC, started_monotonic);
        return 0;
    }
    if (syscall(SYS_clock_gettime, clock, now) != 0)
        return -1;  // errno set by the call
    return 0;
}

extern "C" int nanosleep(const timespec *wanted, timespec *left) {
    timespec shortened = timespec_of(seconds_of(*wanted) / rate);
    int error = clock_nanosleep(CLOCK_MONOTONIC, 0, &shortened, nullptr);
    if (left != nullptr)
        *left = timespec{};
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}
