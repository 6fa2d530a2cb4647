#include "platform/signal.h"

#include <windows.h>

#include <string.h>

namespace platform {

namespace {
HANDLE event_in(const unsigned char *storage) {
    HANDLE event;
    memcpy(&event, storage, sizeof event);
    return event;
}
}  // namespace

// Auto-reset: a wait takes the raise it returns for, so a waiter never
// finds the event still set by a wake-up it has already had.
Signal::Signal() {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    memcpy(storage_, &event, sizeof event);
}

Signal::~Signal() {
    if (usable())
        CloseHandle(event_in(storage_));
}

bool Signal::usable() const {
    return event_in(storage_) != nullptr;
}

void Signal::raise() {
    if (usable())
        SetEvent(event_in(storage_));
}

void *Signal::system_object() {
    return event_in(storage_);
}

void Signal::wait() {
    if (usable())
        WaitForSingleObject(event_in(storage_), INFINITE);
}

}  // namespace platform
