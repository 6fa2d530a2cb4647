#include "standins/send_hang.h"

#include <pthread.h>
#include <unistd.h>

namespace standins {

namespace {
pthread_mutex_t own_lock = PTHREAD_MUTEX_INITIALIZER;
}

void take_own_lock() {
    pthread_mutex_lock(&own_lock);
}

void release_own_lock() {
    pthread_mutex_unlock(&own_lock);
}

// pause() is a cancellation point: a caller cancelled there unwinds and
// ends, and the lock stays taken, as no clean-up handler releases it.
bool hang_in(HangWay way) {
    if (way != HangWay::own_lock)
        return false;
    for (;;)
        pause();
}

}  // namespace standins
