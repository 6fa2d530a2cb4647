// Worker threads as the supervisor sees them: start, poll, stop.
#ifndef PLATFORM_THREAD_H
#define PLATFORM_THREAD_H

#include <stdint.h>

namespace platform {

// The exit code that the system reports for a thread that still runs.
const uint32_t kStillActive = 259;

using ThreadEntry = void (*)(void *argument);

struct ThreadHandle {
    void *system = nullptr;
};

// Starts a thread at `entry` with default attributes, running at once.
// False when the system refuses.
bool thread_start(ThreadEntry entry, void *argument, ThreadHandle *thread);

// kStillActive while the thread runs; its exit code (0) once it has ended.
uint32_t thread_exit_code(ThreadHandle thread);

// Stops a thread that is to be replaced, then waits (at most 10 s) until
// it is gone, so that whatever it held is settled before its replacement
// takes over.
// Win32: TerminateThread with exit code 0, wherever the thread stands.
// POSIX: deferred cancellation. A started thread can be stopped only inside
// a StopWindow; there it unwinds (destructors run, so what it owns is
// released) and ends. A thread that does not reach a window within the wait
// runs on; it has been retired through the input turn (platform/input.h)
// and ends by itself at its next window or turn check.
// False, with the system's last error code set, when the system refuses.
bool thread_stop(ThreadHandle thread);

// While one lives, the calling thread may be stopped by thread_stop. Open
// one only around a blocking call made while holding no lock, no shared
// buffer and no half-written output: waiting for input, the send.
// POSIX: enables deferred cancellation (and acts on one already asked for);
// outside every window a started thread cannot be cancelled at all.
// Win32: nothing to do; termination can strike anywhere.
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
