#include "platform/guard.h"

#include <windows.h>
#include <x86intrin.h>

namespace platform {

namespace {

// Every processor that runs this program counts its time-stamp counter at
// 50 MHz at least (those of the last twenty years at 1 GHz or more, and a
// counter that slows down only makes the guard's limits longer).
const uint64_t kSlowestCountsPerMs = 50000;

uint64_t last_ticks_total = 0;  // milliseconds given out so far
DWORD last_ticks = 0;           // the tick count at the last reading
uint64_t last_counter = 0;      // the time-stamp counter at the last reading
bool read_before = false;

}  // namespace

// The tick count is real time on Windows, but under Wine it comes from the
// Wine server, which the restart runs put on a clock thousands of times
// fast; the time-stamp counter nobody fakes, but its rate is unknown. Each
// step counts as the smaller of the two, so the guard's limits are never
// shorter than their real time, and on Windows they are exactly the tick
// count's.
uint64_t guard_clock_ms() {
    const DWORD ticks = GetTickCount();
    const uint64_t counter = __rdtsc();
    if (read_before) {
        const uint64_t by_ticks = static_cast<DWORD>(ticks - last_ticks);
        const uint64_t by_counter = counter > last_counter ? (counter - last_counter) / kSlowestCountsPerMs : 0;
        const uint64_t step = by_ticks < by_counter ? by_ticks : by_counter;
        last_ticks_total += step;
        // What a step left over below one millisecond of the counter is
        // kept for the next one.
        if (step == by_counter)
            last_counter += step * kSlowestCountsPerMs;
        else
            last_counter = counter;
    } else {
        last_counter = counter;
        read_before = true;
    }
    last_ticks = ticks;
    return last_ticks_total;
}

void guard_pause_ms(unsigned milliseconds) {
    Sleep(milliseconds);
}

// TerminateProcess, not ExitProcess: the latter calls every library's
// DllMain under the loader lock, which a thread stopped inside LoadLibrary
// may have left taken for good.
void end_process_now(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;)
        Sleep(INFINITE);
}

}  // namespace platform
