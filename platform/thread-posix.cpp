#include "platform/thread.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <new>

#include "platform/deadline-posix.h"

namespace platform {

namespace {

// Shared by the thread and the holder of its handle; whichever lets go of
// it last deletes it, since a thread left running may outlive its handle.
struct PosixThread {
    ThreadEntry entry;
    void *argument;
    pthread_t id;
    std::atomic<bool> ended{false};
    std::atomic<int> holders{2};
    bool joined = false;  // touched by the handle's holder only
};

void let_go(PosixThread *thread) {
    if (thread->holders.fetch_sub(1) == 1)
        delete thread;
}

// Marks the end however the thread leaves its entry: by returning, or by
// unwinding from a cancellation inside a StopWindow.
struct EndMark {
    PosixThread *thread;
    ~EndMark() {
        thread->ended.store(true);
        let_go(thread);
    }
};

void *run(void *raw) {
    // Cancellation only ever strikes inside a StopWindow.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    PosixThread *thread = static_cast<PosixThread *>(raw);
    EndMark end_mark{thread};
    thread->entry(thread->argument);
    return nullptr;
}

}  // namespace

bool thread_start(ThreadEntry entry, void *argument, ThreadHandle *handle) {
    PosixThread *thread = new (std::nothrow) PosixThread;
    if (thread == nullptr)
        return false;
    thread->entry = entry;
    thread->argument = argument;
    if (pthread_create(&thread->id, nullptr, run, thread) != 0) {
        delete thread;
        return false;
    }
    handle->system = thread;
    return true;
}

bool thread_ended(ThreadHandle handle) {
    return static_cast<PosixThread *>(handle.system)->ended.load();
}

namespace {

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

// The wait for a stopped thread counts on the kernel's monotonic clock: a
// step of the calendar clock during it neither cuts it short (a false "not
// gone") nor draws it out, and a test that speeds brisko's clocks up still
// gives a stopped thread its full time to unwind. It watches the thread's
// end mark, a millisecond at a time, and joins the thread once the mark is
// set, when the join cannot block for long: a join with a time limit on
// that clock (pthread_clockjoin_np) is not known to ThreadSanitizer, which
// would then see no order between the stopped thread and its replacement.
StopResult thread_stop(ThreadHandle handle, StopHow, unsigned wait_ms) {
    PosixThread *thread = static_cast<PosixThread *>(handle.system);
    pthread_cancel(thread->id);  // fails only for a thread already gone
    if (wait_ms != kWaitForever) {
        const timespec deadline = kernel_monotonic_after(wait_ms);
        const timespec step{0, 1000000L};
        while (!thread->ended.load()) {
            if (!before(kernel_monotonic_now(), deadline)) {
                errno = ETIME;
                return StopResult::not_gone;
            }
            clock_nanosleep(CLOCK_MONOTONIC, 0, &step, nullptr);
        }
    }
    pthread_join(thread->id, nullptr);
    thread->joined = true;
    return StopResult::gone;
}

void thread_release(ThreadHandle handle) {
    PosixThread *thread = static_cast<PosixThread *>(handle.system);
    if (!thread->joined)
        pthread_detach(thread->id);
    let_go(thread);
}

// sem_wait is a cancellation point: a stop strikes there and unwinds.
void wait_stoppable(Signal &signal) {
    signal.wait();
}

StopWindow::StopWindow() {
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_testcancel();
}

StopWindow::~StopWindow() {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

}  // namespace platform
