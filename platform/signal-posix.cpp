#include "platform/signal.h"

#include <errno.h>
#include <semaphore.h>

#include <new>

namespace platform {

namespace {
// The first bytes of the storage hold the semaphore; the last one whether
// sem_init succeeded.
sem_t *semaphore_in(unsigned char *storage) {
    return reinterpret_cast<sem_t *>(storage);
}
const size_t kUsableAt = 63;
}  // namespace

Signal::Signal() {
    static_assert(sizeof(sem_t) < sizeof storage_, "signal storage too small");
    storage_[kUsableAt] = sem_init(new (storage_) sem_t, 0, 0) == 0;
}

Signal::~Signal() {
    if (usable())
        sem_destroy(semaphore_in(storage_));
}

bool Signal::usable() const {
    return storage_[kUsableAt] != 0;
}

// A count that grows with raises nobody awaited only costs waiters a few
// extra rounds; it is kept from growing past one while nobody waits.
void Signal::raise() {
    if (!usable())
        return;
    int value = 0;
    if (sem_getvalue(semaphore_in(storage_), &value) == 0 && value > 0)
        return;
    sem_post(semaphore_in(storage_));
}

void *Signal::system_object() {
    return usable() ? semaphore_in(storage_) : nullptr;
}

void Signal::wait() {
    if (!usable())
        return;
    while (sem_wait(semaphore_in(storage_)) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
