// Preloaded into brisko for the restart runs: the calendar clock runs
// FAST_CLOCK_RATE times faster from the start of the process, and pauses
// shrink alike, so that 300 seconds pass in a fraction of one. Unlike a
// general time-faking library it opens no descriptor of its own, so the
// process's descriptors can be counted and its standard streams stay as
// the test arranged them.
#include <stdlib.h>
#include <time.h>

namespace {

double rate = 1;
timespec started{};

__attribute__((constructor)) void start_fast_clock() {
    const char *text = getenv("FAST_CLOCK_RATE");
    if (text != nullptr && atof(text) > 0)
        rate = atof(text);
    clock_gettime(CLOCK_REALTIME, &started);
}

double seconds_of(const timespec &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

extern "C" time_t time(time_t *out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    double elapsed = seconds_of(now) - seconds_of(started);
    time_t fast = started.tv_sec + static_cast<time_t>(elapsed * rate);
    if (out != nullptr)
        *out = fast;
    return fast;
}

extern "C" int nanosleep(const timespec *wanted, timespec *left) {
    double seconds = seconds_of(*wanted) / rate;
    timespec shortened{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    int error = clock_nanosleep(CLOCK_REALTIME, 0, &shortened, nullptr);
    if (left != nullptr)
        *left = timespec{};
    return error == 0 ? 0 : -1;
}
