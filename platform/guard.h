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
// time-stamp counter's rate), before any other thread starts: later, a
// send stopped by force could have left taken what the reading needs.
void guard_clock_init();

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
