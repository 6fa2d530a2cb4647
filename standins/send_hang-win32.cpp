/*
 * Provides the Windows hang ways: a critical section for the own-lock way, created on first use,
 * and hang_in, which gets into the chosen state and then sleeps without end while holding it.
 */
#include "standins/send_hang.h"

#include <windows.h>

#include <stdlib.h>

namespace standins {

namespace {

struct OwnLock {
    CRITICAL_SECTION section;
    OwnLock() { InitializeCriticalSection(&section); }
};

// A function-local static, so the critical section is initialized on first use, before any thread
// enters it.
OwnLock &own_lock() {
    static OwnLock lock;
    return lock;
}

}  // namespace

void take_own_lock() {
    EnterCriticalSection(&own_lock().section);
}

void release_own_lock() {
    LeaveCriticalSection(&own_lock().section);
}

bool hang_in(HangWay way) {
    switch (way) {
    case HangWay::heap_lock:
        // The heap lock is taken and never released.
        HeapLock(GetProcessHeap());
        break;
    case HangWay::allocating:
        // Sizes run 16, 128, 912 and so on, staying between 16 and 65536; the loop never breaks,
        // so this case never falls through.
        for (size_t size = 16;; size = size * 7 % 65521 + 16) {
            void *volatile block = malloc(size);
            free(block);
        }
    case HangWay::loader_lock:
        // Its DllMain never returns; the loader holds its lock meanwhile.
        LoadLibraryA("morwick_hang_on_load.dll");
        break;
    // Nothing more to take here: the sleep below keeps the lock already held around the send.
    case HangWay::own_lock:
        break;
    case HangWay::none:
    case HangWay::unknown:
        return false;
    }
    for (;;)
        Sleep(INFINITE);
}

}  // namespace standins
