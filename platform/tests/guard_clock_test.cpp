// The Windows guard clock's step (platform/guard.h), without a clock: the
// guard's limit must come on the tick count, which runs while the
// processor sleeps, even where the time-stamp counter stops in idle
// states, and a test's fast tick count must not end a guarded step early.
#include "platform/guard.h"

#include <gtest/gtest.h>

namespace {

TEST(GuardClock, AStepCountsTheTickCountBoundedByTheCounterAndNeverStandsStill) {
    const struct {
        const char *what;
        uint64_t by_ticks, by_counter;
        bool never_stops;
        uint64_t step;
    } cases[] = {
        {"both real", 1000, 1000, true, 1000},
        {"both real, the counter may stop", 1000, 1000, false, 1000},
        {"a tick count 100 times fast (a test), invariant counter", 100000, 1000, true, 1000},
        {"a tick count 8 times fast, counter that may stop", 8000, 1000, false, 1000},
        {"a tick count 100 times fast, counter that may stop", 100000, 1000, false, 12500},
        {"the counter stood still while the processor slept", 1000, 0, false, 125},
        {"the counter stood still, but it never stops: no time", 1000, 0, true, 0},
        {"a counter ahead of the tick count", 1000, 5000, false, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::guard_clock_step(c.by_ticks, c.by_counter, c.never_stops), c.step);
    }
}

TEST(GuardClock, AHangIsEndedWithinEightTimesTheLimitWhenTheCounterNeverMoves) {
    const uint64_t limit_ms = 60000;
    uint64_t counted = 0;
    uint64_t real_ms = 0;
    while (counted <= limit_ms && real_ms < 100 * limit_ms) {
        counted += platform::guard_clock_step(500, 0, false);
        real_ms += 500;
    }
    EXPECT_LE(real_ms, platform::kStoppingCounterShare * limit_ms + 500);
}

}  // namespace
