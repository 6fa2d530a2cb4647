#include "platform/guard.h"

#include <cpuid.h>
#include <windows.h>
#include <x86intrin.h>

namespace platform {

namespace {

// Every processor that runs this program counts its time-stamp counter at
// 50 MHz at least (those of the last twenty years at 1 GHz or more, and a
// counter that slows down only makes the guard's limits longer).
const uint64_t kSlowestCountsPerMs = 50000;

uint64_t counts_per_ms = kSlowestCountsPerMs;  // the time-stamp counter's rate (guard_clock_init)
uint64_t last_ticks_total = 0;                 // milliseconds given out so far
DWORD last_ticks = 0;                          // the tick count at the last reading
uint64_t last_counter = 0;                     // the time-stamp counter at the last reading
bool read_before = false;
bool counter_never_stops = false;  // an invariant time-stamp counter (guard_clock_init)

// CPUID 0x80000007, EDX bit 8: the counter runs at one rate in every
// power and idle state.
bool invariant_counter() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000000, &a, &b, &c, &d) || a < 0x80000007)
        return false;
    if (!__get_cpuid(0x80000007, &a, &b, &c, &d))
        return false;
    return (d & (1u << 8)) != 0;
}

// The time-stamp counter's rate: the processor's rate as the system
// measured it at its start (Windows) or took it from the host (Wine), at
// which the counters of processors with a constant-rate counter count. The
// slowest rate where it cannot be read: the guard's limits are then the
// tick count's on Windows, and shorter only under a fast clock of a test.
uint64_t counter_rate_per_ms() {
    HKEY key;
    DWORD mhz = 0;
    DWORD size = sizeof mhz;
    DWORD type = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return kSlowestCountsPerMs;
    const LONG read = RegQueryValueExA(key, "~MHz", nullptr, &type, reinterpret_cast<BYTE *>(&mhz), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_DWORD || mhz * uint64_t(1000) < kSlowestCountsPerMs)
        return kSlowestCountsPerMs;
    return mhz * uint64_t(1000);
}

}  // namespace

void guard_clock_init() {
    counts_per_ms = counter_rate_per_ms();
    counter_never_stops = invariant_counter();
}

uint64_t guard_start_clock_ms() {
    return __rdtsc() / counts_per_ms;
}

// Each step counts as guard_clock_step says (platform/guard.h): the tick
// count, bounded by the time-stamp counter that no test fakes, and never
// less than an eighth of the tick count where that counter may stop.
uint64_t guard_clock_ms() {
    const DWORD ticks = GetTickCount();
    const uint64_t counter = __rdtsc();
    if (read_before) {
        const uint64_t by_ticks = static_cast<DWORD>(ticks - last_ticks);
        const uint64_t by_counter = counter > last_counter ? (counter - last_counter) / counts_per_ms : 0;
        const uint64_t step = guard_clock_step(by_ticks, by_counter, counter_never_stops);
        last_ticks_total += step;
        // What a step left over below one millisecond of the counter is
        // kept for the next one.
        if (step == by_counter)
            last_counter += step * counts_per_ms;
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
