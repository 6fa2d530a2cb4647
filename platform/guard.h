// What the last-resort guard against a hung program needs from the system:
// a clock that no test can speed up, a pause, and an end of the process
// that needs nothing another thread may hold.
#ifndef PLATFORM_GUARD_H
#define PLATFORM_GUARD_H

#include <stdint.h>

namespace platform {

// Milliseconds from an arbitrary origin that never run faster than real
// time, whatever is done to the program's clocks (the restart runs make
// them run up to thousands of times fast). Only differences mean anything.
// Win32: read by one thread only (it keeps what it read last).
uint64_t guard_clock_ms();

// Reads once what the guard's clocks need from the system (Win32: the
// time-stamp counter's rate and whether it runs in idle states), before
// any other thread starts: later, a send stopped by force could have left
// taken what the reading needs.
void guard_clock_init();

// Win32: the share of the tick count below which the guard's clock never
// falls where the time-stamp counter may stop in idle states.
const uint64_t kStoppingCounterShare = 8;

// One step of the guard's clock on Win32, in milliseconds, from the steps
// of the tick count and of the time-stamp counter over the same time. The
// tick count runs while the processor sleeps, but a test may speed it up
// (under Wine it is the Wine server's); the counter nobody fakes. So a step
// counts as the smaller of the two. Where the counter may stop in idle
// states (processors without an invariant counter, such as many of the
// Windows XP era, and emulated ones) it counts at least an eighth of the
// tick count: a hang is then ended within eight times the guard's limit
// even if the counter stands still, and a test's clock up to eight times
// fast cannot end a step early.
inline uint64_t guard_clock_step(uint64_t by_ticks, uint64_t by_counter, bool counter_never_stops) {
    const uint64_t step = by_ticks < by_counter ? by_ticks : by_counter;
    if (counter_never_stops)
        return step;
    const uint64_t floor = (by_ticks + kStoppingCounterShare - 1) / kStoppingCounterShare;
    return step > floor ? step : floor;
}

// Milliseconds by a clock that no test speeds up either, readable by any
// thread, for the short wait at the start (Win32: the time-stamp counter
// alone, whose differences between processors do not matter over seconds).
uint64_t guard_start_clock_ms();

// A pause for the guard's checks (it may be shortened with the program's
// clocks: the guard measures with guard_clock_ms, never by counting pauses).
void guard_pause_ms(unsigned milliseconds);

// Ends the process at once with `status`: no library's clean-up runs and no
// lock is taken, so it cannot hang on one that a thread stopped by force
// left taken. What Brisko writes goes out unbuffered, so nothing is lost.
[[noreturn]] void end_process_now(int status);

}  // namespace platform

#endif
