#include "standins/caller_watch.h"

#include <winsock2.h>

namespace standins {

namespace {

// A place's life: free -> filling -> held -> free (the caller returned), or
// held -> reclaiming -> free (the caller had ended). Only atomic exchanges,
// no lock: a caller terminated anywhere in here leaves at most one place
// stuck, never a lock held.
enum : LONG { kFree, kFilling, kHeld, kReclaiming };

struct WatchedCall {
    volatile LONG state;
    HANDLE thread;
    SOCKET socket;
};

const int kPlaces = 256;
WatchedCall places[kPlaces];

bool take(WatchedCall &place, LONG from, LONG to) {
    return InterlockedCompareExchange(&place.state, to, from) == from;
}

}  // namespace

void reclaim_abandoned_calls() {
    for (WatchedCall &place : places) {
        if (place.state != kHeld || WaitForSingleObject(place.thread, 0) != WAIT_OBJECT_0)
            continue;
        if (!take(place, kHeld, kReclaiming))
            continue;
        if (place.socket != INVALID_SOCKET)
            closesocket(place.socket);
        WSACleanup();
        CloseHandle(place.thread);
        InterlockedExchange(&place.state, kFree);
    }
}

int watch_call(Socket socket) {
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0))
        return -1;
    for (int ticket = 0; ticket < kPlaces; ++ticket) {
        WatchedCall &place = places[ticket];
        if (!take(place, kFree, kFilling))
            continue;
        place.thread = thread;
        place.socket = static_cast<SOCKET>(socket.handle);
        InterlockedExchange(&place.state, kHeld);
        return ticket;
    }
    CloseHandle(thread);
    return -1;
}

// Only the calling thread changes its place's socket, and a place is
// reclaimed only once that thread has ended.
void watch_socket(int ticket, Socket socket) {
    if (ticket >= 0)
        places[ticket].socket = static_cast<SOCKET>(socket.handle);
}

void forget_call(int ticket) {
    if (ticket < 0)
        return;
    WatchedCall &place = places[ticket];
    HANDLE thread = place.thread;
    if (take(place, kHeld, kFilling)) {
        CloseHandle(thread);
        InterlockedExchange(&place.state, kFree);
    }
}

}  // namespace standins
