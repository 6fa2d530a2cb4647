#include "platform/clock.h"

#include <errno.h>
#include <time.h>

namespace platform {

int32_t now_seconds() {
    return static_cast<int32_t>(time(nullptr));
}

// CLOCK_MONOTONIC is not set by anyone and does not jump; cut to 32 bits of
// milliseconds it wraps as the Windows tick count does. Its coarse reading,
// a few milliseconds behind at most like the Windows tick count, is a load
// from memory where the precise one reads the processor's counter: the
// worker takes it twice per message.
uint32_t ticks_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void pause_ms(unsigned milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
