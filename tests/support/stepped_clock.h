// The clock of a child program run with the clock library preloaded
// (fast_clock.cpp) in its stepped mode: its calendar time stands still at
// the child's start until the test moves it on, and its pauses are a
// thousand times shorter. Restart runs move it past the inactivity limit
// whenever they want a restart, and at no other time. POSIX only.
#ifndef TESTS_SUPPORT_STEPPED_CLOCK_H
#define TESTS_SUPPORT_STEPPED_CLOCK_H

#include <stdint.h>

#include <string>
#include <vector>

namespace testsupport {

class SteppedClock {
public:
    SteppedClock() = default;
    ~SteppedClock();
    SteppedClock(const SteppedClock &) = delete;
    SteppedClock &operator=(const SteppedClock &) = delete;

    // Makes the control file (the seconds added so far: none). False on failure.
    bool create(const std::string &control_path);
    // The environment entries that put a child on this clock.
    std::vector<std::string> environment() const;
    void advance(int seconds);

private:
    std::string path_;
    std::string library_;               // the clock library as LD_PRELOAD can name it
    std::string copy_folder_;           // where a copy of it was made, if one was
    int64_t *added_seconds_ = nullptr;  // shared with every child through the control file
};

}  // namespace testsupport

#endif
