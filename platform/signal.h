// A wake-up call between threads that holds no lock while it is awaited, so
// that a thread stopped while it waits leaves nothing behind.
#ifndef PLATFORM_SIGNAL_H
#define PLATFORM_SIGNAL_H

namespace platform {

// Raising a signal that nobody awaits is remembered: the next wait returns
// at once. Several raises may wake a waiter only once, and a wait may
// return without a raise of its own, so a waiter checks its condition again
// after each wake-up. A waiter may be stopped while it waits (StopWindow).
// Win32: an auto-reset event. POSIX: a semaphore (sem_wait is a
// cancellation point and holds no mutex while it blocks).
class Signal {
public:
    Signal();
    ~Signal();
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    // False when the system gave no signal object (then waits return at once).
    bool usable() const;
    void raise();
    void wait();
    // The system's object behind the signal, for a wait that combines it
    // with another (Win32: the event; POSIX: the semaphore).
    void *system_object();

private:
    alignas(16) unsigned char storage_[64];
};

}  // namespace platform

#endif
