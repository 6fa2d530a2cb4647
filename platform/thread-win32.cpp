#include "platform/thread.h"

#include <windows.h>

namespace platform {

namespace {

// What the supervisor holds of a thread: the thread, and the request to
// stop that the thread watches while it waits in wait_stoppable.
struct WinThread {
    HANDLE thread;
    HANDLE stop;  // manual-reset event
};

struct Start {
    ThreadEntry entry;
    void *argument;
    HANDLE stop;
};

// Each started thread's own stop request, for wait_stoppable.
const DWORD stop_slot = TlsAlloc();

DWORD WINAPI run(LPVOID raw) {
    Start start = *static_cast<Start *>(raw);
    HeapFree(GetProcessHeap(), 0, raw);
    TlsSetValue(stop_slot, start.stop);
    start.entry(start.argument);
    ExitThread(0);
}

WinThread *win_thread(ThreadHandle handle) {
    return static_cast<WinThread *>(handle.system);
}

void *heap_alloc(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void heap_free(void *block) {
    HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace

bool thread_start(ThreadEntry entry, void *argument, ThreadHandle *handle) {
    if (stop_slot == TLS_OUT_OF_INDEXES)
        return false;
    WinThread *thread = static_cast<WinThread *>(heap_alloc(sizeof(WinThread)));
    Start *start = static_cast<Start *>(heap_alloc(sizeof(Start)));
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (thread == nullptr || start == nullptr || stop == nullptr) {
        if (stop != nullptr)
            CloseHandle(stop);
        heap_free(start);
        heap_free(thread);
        return false;
    }
    *start = Start{entry, argument, stop};
    thread->stop = stop;
    thread->thread = CreateThread(nullptr, 0, run, start, 0, nullptr);
    if (thread->thread == nullptr) {
        CloseHandle(stop);
        heap_free(start);
        heap_free(thread);
        return false;
    }
    handle->system = thread;
    return true;
}

bool thread_ended(ThreadHandle handle) {
    DWORD code = STILL_ACTIVE;
    return GetExitCodeThread(win_thread(handle)->thread, &code) && code != STILL_ACTIVE;
}

// Asked, the thread ends by itself in wait_stoppable: the system then frees
// its stack and the libraries their per-thread state, which a terminated
// thread leaves behind. Termination is asynchronous too: the wait settles
// either before the caller gives what the thread used to another.
StopResult thread_stop(ThreadHandle handle, StopHow how, unsigned wait_ms) {
    WinThread *thread = win_thread(handle);
    if (how == StopHow::ask) {
        if (!SetEvent(thread->stop))
            return StopResult::refused;
    } else if (!TerminateThread(thread->thread, 0)) {
        return StopResult::refused;
    }
    const DWORD waited = WaitForSingleObject(thread->thread, wait_ms == kWaitForever ? INFINITE : wait_ms);
    if (waited == WAIT_OBJECT_0)
        return StopResult::gone;
    if (waited == WAIT_TIMEOUT)
        SetLastError(ERROR_TIMEOUT);
    return StopResult::not_gone;
}

void wait_stoppable(Signal &signal) {
    HANDLE stop = static_cast<HANDLE>(TlsGetValue(stop_slot));
    if (stop == nullptr) {
        signal.wait();
        return;
    }
    // The stop request first: when both are set, the thread ends and leaves
    // the signal to whoever waits next.
    HANDLE events[2] = {stop, static_cast<HANDLE>(signal.system_object())};
    if (events[1] == nullptr) {
        WaitForSingleObject(stop, INFINITE);
        ExitThread(0);
    }
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
        ExitThread(0);
}

void thread_release(ThreadHandle handle) {
    WinThread *thread = win_thread(handle);
    CloseHandle(thread->thread);
    CloseHandle(thread->stop);
    heap_free(thread);
}

StopWindow::StopWindow() {}
StopWindow::~StopWindow() {}

}  // namespace platform
