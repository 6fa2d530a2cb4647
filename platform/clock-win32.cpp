#include "platform/clock.h"

#include <windows.h>

namespace platform {

namespace {

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01, and per second.
const uint64_t kTicksTo1970 = 116444736000000000ull;
const uint64_t kTicksPerSecond = 10000000ull;

}  // namespace

// The system time read directly: the C runtime's time() also fetches the
// time zone on every call, a cost paid once per row of the exit module.
int32_t now_seconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<int32_t>(static_cast<int64_t>(ticks - kTicksTo1970) / static_cast<int64_t>(kTicksPerSecond));
}

// GetTickCount, not GetTickCount64 (Vista): the product runs on Windows XP.
// Its wrap after 49.7 days is harmless to an unsigned difference.
uint32_t ticks_ms() {
    return GetTickCount();
}

void pause_ms(unsigned milliseconds) {
    Sleep(milliseconds);
}

}  // namespace platform
