// Worker threads as the supervisor sees them: start, poll, stop.
#ifndef PLATFORM_THREAD_H
#define PLATFORM_THREAD_H

#include "platform/signal.h"

namespace platform {

using ThreadEntry = void (*)(void *argument);

struct ThreadHandle {
    void *system = nullptr;
};

// Starts a thread at `entry` with default attributes, running at once.
// False when the system refuses.
bool thread_start(ThreadEntry entry, void *argument, ThreadHandle *thread);

// True once the thread has left its entry.
bool thread_ended(ThreadHandle thread);

enum class StopHow {
    ask,    // the thread waits in wait_stoppable: it ends there by itself
    force,  // the thread stands anywhere in a StopWindow
};

enum class StopResult {
    gone,      // the thread has ended
    not_gone,  // still there after the wait; the last error code says so
    refused,   // the system refused; its last error code says why
};

// A wait without limit, for thread_stop.
const unsigned kWaitForever = 0xFFFFFFFFu;

// Stops a thread that is to be replaced, then waits until it is gone, at
// most `wait_ms` (kWaitForever: until it is gone). The caller stops a thread only while it stands in a
// StopWindow. Win32: asked, the thread ends by itself (ExitThread, so that
// the system frees its stack and its libraries' per-thread state); forced,
// TerminateThread with exit code 0, which frees neither on every system.
// POSIX: either way deferred cancellation, which strikes only inside a
// StopWindow; there the thread unwinds (destructors run, so what it owns is
// released) and ends. A thread not gone may still run: the caller decides
// whether that is safe.
StopResult thread_stop(ThreadHandle thread, StopHow how, unsigned wait_ms);

// Waits for `signal` inside a StopWindow; a stop asked for meanwhile ends
// the calling thread right here, as if its entry had returned.
void wait_stoppable(Signal &signal);

// While one lives, the calling thread may be stopped by thread_stop. Open
// one only around a blocking call made while holding no lock, no shared
// buffer and no half-written output: waiting for input, the send.
// POSIX: enables deferred cancellation (and acts on one already asked for);
// outside every window a started thread cannot be cancelled at all.
// Win32: nothing to do; the caller's own bookkeeping keeps termination
// inside the windows.
class StopWindow {
public:
    StopWindow();
    ~StopWindow();
    StopWindow(const StopWindow &) = delete;
    StopWindow &operator=(const StopWindow &) = delete;
};

// Gives up the caller's hold on the handle; the thread itself runs on
// untouched. Every started thread's handle is released exactly once.
void thread_release(ThreadHandle thread);

}  // namespace platform

#endif
