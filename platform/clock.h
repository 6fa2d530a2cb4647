// Clocks and pauses.
//
// The POSIX side reads the calendar clock with time(), the monotonic clock
// with clock_gettime(CLOCK_MONOTONIC_COARSE), and pauses with nanosleep(), and
// must go on doing so: the restart runs speed brisko's clocks up with a
// preloaded library that replaces exactly these C library functions
// (tests/support/fast_clock.cpp). Under Wine the tick count comes from the
// Wine server, which the Windows runs put on the same accelerated clock.
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <stdint.h>

namespace platform {

// Calendar time in whole seconds since 1970-01-01 00:00 UTC, as the system
// clock gives it, held as a signed 32-bit value. It moves when the clock is
// set: never measure an interval with it.
int32_t now_seconds();

// Milliseconds on a clock that only moves forward, whatever happens to the
// calendar clock, from an arbitrary origin and wrapping at 2^32 (49.7
// days), as Windows XP's GetTickCount does. Only the difference of two
// readings means anything: `later - earlier` in unsigned arithmetic is the
// time between them, across a wrap too, for intervals under 49.7 days.
uint32_t ticks_ms();

void pause_ms(unsigned milliseconds);

}  // namespace platform

#endif
