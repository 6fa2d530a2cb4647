// Preloaded into brisko by the restart runs, to make 300 seconds pass at
// the test's pace:
//   FAST_CLOCK_RATE=<n>       the calendar clock runs n times faster from the
//                             start of the process, and pauses are n times
//                             shorter;
//   STEPPED_CLOCK_FILE=<path> the calendar clock instead stands at the start
//                             of the process plus the seconds that the test
//                             has added in that file (stepped_clock.h): it
//                             moves only when the test moves it, so a
//                             restart comes exactly when the test asks for
//                             one. Pauses still shrink by FAST_CLOCK_RATE.
// Unlike a general time-faking library it holds no descriptor (the control
// file is mapped and closed at once), so the process's descriptors can be
// counted and its standard streams stay as the test arranged them.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace {

double rate = 1;
timespec started{};
const int64_t *added_seconds = nullptr;  // in the shared mapping of the control file

double seconds_of(const timespec &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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
    clock_gettime(CLOCK_REALTIME, &started);
    const char *control = getenv("STEPPED_CLOCK_FILE");
    if (control != nullptr)
        added_seconds = map_control_file(control);
}

}  // namespace

extern "C" time_t time(time_t *out) {
    time_t now;
    if (added_seconds != nullptr) {
        now = started.tv_sec + static_cast<time_t>(__atomic_load_n(added_seconds, __ATOMIC_ACQUIRE));
    } else {
        timespec real{};
        clock_gettime(CLOCK_REALTIME, &real);
        now = started.tv_sec + static_cast<time_t>((seconds_of(real) - seconds_of(started)) * rate);
    }
    if (out != nullptr)
        *out = now;
    return now;
}

extern "C" int nanosleep(const timespec *wanted, timespec *left) {
    double seconds = seconds_of(*wanted) / rate;
    time_t whole = static_cast<time_t>(seconds);
    timespec shortened{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
    int error = clock_nanosleep(CLOCK_MONOTONIC, 0, &shortened, nullptr);
    if (left != nullptr)
        *left = timespec{};
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}
