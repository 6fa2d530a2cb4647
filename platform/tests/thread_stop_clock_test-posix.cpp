// The wait for a stopped thread against a step of the calendar clock. The
// calendar clock is set in this program alone: clock_gettime is replaced
// here, and reads CLOCK_REALTIME an hour behind the system's while a step
// is on, which to a wait that counts on the system's calendar clock is the
// same as a step of that clock an hour forward during it.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/guard.h"
#include "platform/signal.h"
#include "platform/thread.h"

namespace {

std::atomic<long> calendar_offset_seconds{0};

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec *now) {
    if (syscall(SYS_clock_gettime, clock, now) != 0)
        return -1;
    if (clock == CLOCK_REALTIME)
        now->tv_sec += calendar_offset_seconds.load();
    return 0;
}

namespace {

struct Stopped {
    platform::Signal never;
    std::atomic<bool> waiting{false};
};

// Unwinding takes a while: the stopped thread is not gone at once, so the
// wait for it has to last.
struct SlowToGo {
    ~SlowToGo() { platform::guard_pause_ms(300); }
};

void wait_in_window(void *raw) {
    Stopped *stopped = static_cast<Stopped *>(raw);
    SlowToGo slow;
    platform::StopWindow window;
    stopped->waiting.store(true);
    platform::wait_stoppable(stopped->never);
}

TEST(ThreadStop, AStepOfTheCalendarClockDuringTheWaitIsNoTimeout) {
    for (long step : {0L, -3600L, 3600L}) {
        SCOPED_TRACE("calendar clock read " + std::to_string(step) + " s off");
        Stopped stopped;
        platform::ThreadHandle thread;
        ASSERT_TRUE(platform::thread_start(wait_in_window, &stopped, &thread));
        for (int i = 0; i < 20000 && !stopped.waiting.load(); ++i)
            platform::guard_pause_ms(1);
        ASSERT_TRUE(stopped.waiting.load());
        calendar_offset_seconds.store(step);
        const uint64_t asked = platform::guard_clock_ms();
        EXPECT_EQ(platform::thread_stop(thread, platform::StopHow::force, 10000), platform::StopResult::gone);
        const uint64_t took = platform::guard_clock_ms() - asked;
        calendar_offset_seconds.store(0);
        EXPECT_GE(took, 300u) << "the wait lasted until the thread was gone";
        EXPECT_LT(took, 10000u) << "and no longer";
        platform::thread_release(thread);
    }
}

}  // namespace
