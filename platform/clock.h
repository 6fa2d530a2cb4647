// Calendar clock and pauses.
//
// The POSIX side reads the clock with time() and pauses with nanosleep(),
// and must go on doing so: the fault runs speed up brisko's clock with a
// preloaded library that replaces exactly these two C library functions
// (tests/support/fast_clock.cpp).
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <stdint.h>

namespace platform {

// Calendar time in whole seconds since 1970-01-01 00:00 UTC, as the system
// clock gives it, held as a signed 32-bit value.
int32_t now_seconds();

void pause_ms(unsigned milliseconds);

}  // namespace platform

#endif
