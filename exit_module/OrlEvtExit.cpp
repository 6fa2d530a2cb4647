// Kestrow, the exit module: its eight exports. Only OrlEvt_ExitActionPre
// works; it logs each action of the event manager to kestrow.txt. Nothing
// happens at load, in the system init exit or at termination; an unload
// closes the log (unload.h).
#include "exit_module/exit_action.h"
#include "exit_module/kestrow_state.h"
#include "exit_module/log_opening.h"
#include "exit_module/unload.h"
#include "platform/clock.h"
#include "platform/lock.h"
#include "shared/event_manager.h"
#include "shared/event_reporter.h"

namespace {

kestrow::KestrowState g_state;

// The host is expected never to overlap calls; this lock keeps rows whole
// and identifiers unique for one that does. A host that terminates a thread
// inside OrlEvt_ExitActionPre (TerminateThread) leaves it held, and every
// later call of that host waits for it forever: the module cannot tell a
// terminated owner from a slow one, and the terminated thread may as well
// have held the C runtime's own locks (heap, descriptor), so nothing here
// could make the next call safe.
platform::Lock g_action_lock;

}  // namespace

namespace kestrow {

// No lock: a host unloads the module only when no call runs, and one whose
// thread was terminated inside a call would otherwise hang in its unload.
void module_unloading() {
    close_log(g_state);
}

}  // namespace kestrow

extern "C" int32_t ORLEVT_CALL OrlEvt_ExitActionPre(const OrlEvtMessage *message, const OrlEvtAction *action) {
    int32_t call_time = platform::now_seconds();
    if (message == nullptr || action == nullptr)
        return 0;
    platform::LockGuard guard(g_action_lock);
    try {
        // The event manager's action thread never waits on the event log.
        EventLogReporter reporter(kExitModuleEventSource, kExitModuleName);
        kestrow::exit_action(g_state, *message, *action, call_time, reporter);
    } catch (...) {
        // Nothing may reach the event manager but the result 0.
    }
    return 0;
}

extern "C" int32_t ORLEVT_CALL kestrow_exit_without_work(void) noexcept {
    return 0;
}

#define KESTROW_EXIT_WITHOUT_WORK(name)                                                                                \
    extern "C" ORLEVT_EXPORT int32_t ORLEVT_CALL name(void) noexcept __attribute__((alias("kestrow_exit_without_"      \
                                                                                          "work")))

KESTROW_EXIT_WITHOUT_WORK(OrlEvt_ExitActionPost);
KESTROW_EXIT_WITHOUT_WORK(OrlEvt_ExitLogPre);
KESTROW_EXIT_WITHOUT_WORK(OrlEvt_ExitLogPost);
KESTROW_EXIT_WITHOUT_WORK(OrlEvt_ExitMessagePre);
KESTROW_EXIT_WITHOUT_WORK(OrlEvt_ExitMessagePost);
KESTROW_EXIT_WITHOUT_WORK(OrlEvt_ExitSystemInit);
KESTROW_EXIT_WITHOUT_WORK(OrlEvt_ExitSystemTerm);
