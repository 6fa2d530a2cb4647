#include "platform/lock.h"

#include <windows.h>

#include <new>

namespace platform {

namespace {
CRITICAL_SECTION *section_in(unsigned char *storage) {
    return reinterpret_cast<CRITICAL_SECTION *>(storage);
}
}  // namespace

// A critical section rather than a slim reader/writer lock, which Windows
// XP and Server 2003 do not have.
Lock::Lock() {
    static_assert(sizeof(CRITICAL_SECTION) <= sizeof storage_, "lock storage too small");
    static_assert(alignof(CRITICAL_SECTION) <= 16, "lock storage misaligned");
    InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

Lock::~Lock() {
    DeleteCriticalSection(section_in(storage_));
}

void Lock::acquire() {
    EnterCriticalSection(section_in(storage_));
}

void Lock::release() {
    LeaveCriticalSection(section_in(storage_));
}

}  // namespace platform
