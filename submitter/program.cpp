#include "submitter/program.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/guard.h"
#include "platform/syserror.h"
#include "platform/thread.h"
#include "submitter/brisko_state.h"
#include "submitter/diagnostics.h"
#include "submitter/handover.h"
#include "submitter/message_assembler.h"
#include "submitter/outside.h"
#include "submitter/send_ledger.h"
#include "submitter/supervisor.h"
#include "submitter/watchdog.h"
#include "submitter/worker.h"

namespace brisko {

namespace {

class RealSystem : public SupervisorSystem {
public:
    explicit RealSystem(BriskoState &state) : state_(state) {}

    bool start_worker(unsigned generation, platform::ThreadHandle *thread) override {
        void *argument = reinterpret_cast<void *>(static_cast<uintptr_t>(generation));
        return outside().start_thread(worker_entry, argument, thread);
    }
    bool worker_ended(platform::ThreadHandle thread) override { return platform::thread_ended(thread); }
    bool claim_worker(uint32_t now_ms, platform::StopHow *how) override {
        const Claim claim = claim_for_stop(state_, now_ms);
        *how = claim.how;
        return claim.taken;
    }
    bool stop_worker(platform::ThreadHandle thread, platform::StopHow how, std::string *error_text) override {
        if (stop_claimed_worker(thread, how, kStopWaitMs))
            return true;
        *error_text = platform::system_error_text(platform::last_error_code());
        return false;
    }
    void release_worker(platform::ThreadHandle thread) override { platform::thread_release(thread); }
    void pass_input(unsigned generation) override { pass_turn(state_, generation); }
    uint32_t now_ms() override { return outside().ticks_ms(); }
    void pause(unsigned milliseconds) override { outside().pause_ms(milliseconds); }
    void set_last_activity(uint32_t now_ms) override { state_.last_activity_ms.store(now_ms); }
    void write_stdout(const std::string &text) override { outside().write_stdout(text.data(), text.size()); }
    void notify(EventType type, const std::string &text) override { issue_diagnostic(type, text); }
    void guard(Guarded what) override { brisko::guard(state_.watch, what); }
    void report_forced_out() override {
        state_.forced_before = true;
        if (!note_forced_out(state_.ledger))
            return;
        write_ledger_line(forced_out_line);
    }
    bool forced_before() override { return state_.forced_before; }
    bool replacement_has_begun() override { return brisko::replacement_has_begun(state_); }
    // A read of standard input that failed makes the status 1: the input
    // did not end, it was cut off.
    int finish(int status) override {
        uint32_t error = 0;
        if (status == 0 && input_failed(state_.input, &error))
            status = 1;
        write_dropped_entries_line();
        if (claim_summary(state_.ledger))
            write_ledger_line(unsent_summary);
        status = exit_status(state_.ledger, status);
        if (state_.forced_before)
            platform::end_process_now(status);
        guard(Guarded::nothing);
        return status;
    }

private:
    // A line of the ledger, built in a fixed buffer, since the heap may be
    // locked for good after a forced stop: the event log first, which
    // never waits, then standard error unbuffered.
    void write_ledger_line(size_t (*build)(const SendLedger &, char *)) {
        char line[kLedgerLineSize];
        const size_t size = build(state_.ledger, line);
        if (size == 0)
            return;
        line[size - 1] = '\0';
        outside().write_event(kSubmitterEventSource, EventType::warning, line);
        line[size - 1] = '\n';
        write_stderr_watched(state_.watch, line, size);
    }

    // The entries that the event log did not take, on standard error only.
    void write_dropped_entries_line() {
        const unsigned dropped = platform::eventlog_dropped();
        if (dropped == 0)
            return;
        char line[160];
        const int size =
            snprintf(line, sizeof line, "The event log took no more entries: %u of Brisko's were dropped.\n", dropped);
        if (size > 0)
            write_stderr_watched(state_.watch, line, static_cast<size_t>(size));
    }

    BriskoState &state_;
};

const char kNoMemory[] = "No memory for the message buffers.";
const char kNoSignal[] = "Brisko could not make its signals (the system refused).";
const char kNoThread[] = "Could not create thread\n";
const char kGuardLate[] =
    "Brisko's watchdog did not start within 10 seconds; Brisko goes on, and it starts when it can.";

// What every worker needs is made here, once: a worker that is stopped
// never takes any of it with it. The message of a failure, or nullptr.
const char *prepare(BriskoState &state) {
    static HeldDiagnostics diagnostics;
    state.held_lines = &diagnostics;
    state.assembler = new (std::nothrow) MessageAssembler(diagnostics);
    if (state.assembler == nullptr)
        return kNoMemory;
    if (!state.turn_moved.usable() || !state.never.usable() || !state.input.arrived.usable() ||
        !state.input.drained.usable() || !state.watch.wake_last_words[0].usable() ||
        !state.watch.wake_last_words[1].usable())
        return kNoSignal;
    return nullptr;
}

// Threads that nobody waits for: the reader runs until the input ends,
// the watchdog and its last words until the process ends. The guard's
// three are running before the reader starts (watchdog.h).
bool start_helper(platform::ThreadEntry entry, uintptr_t argument = 0) {
    platform::ThreadHandle thread;
    if (!outside().start_thread(entry, reinterpret_cast<void *>(argument), &thread))
        return false;
    platform::thread_release(thread);
    return true;
}

bool start_guard() {
    return start_helper(watchdog_entry) &&
           start_helper(last_words_entry, static_cast<uintptr_t>(LastWordsTo::event_log)) &&
           start_helper(last_words_entry, static_cast<uintptr_t>(LastWordsTo::standard_error));
}

int run() {
    platform::console_init();
    BriskoState &state = brisko_state();
    if (const char *failure = prepare(state)) {
        issue_diagnostic(EventType::warning, failure);
        return 1;
    }
    platform::guard_clock_init();
    if (!start_guard()) {
        outside().write_stdout(kNoThread, sizeof kNoThread - 1);
        return 1;
    }
    if (!wait_for_guard_threads(state.watch, platform::guard_start_clock_ms, outside().guard_pause_ms))
        issue_diagnostic(EventType::warning, kGuardLate);
    if (!start_helper(reader_entry)) {
        outside().write_stdout(kNoThread, sizeof kNoThread - 1);
        return 1;
    }
    RealSystem system(state);
    return run_supervisor(system);
}

}  // namespace

// The guard's threads may not be running when memory runs out at the
// start: then the line is written here, and the program ends at once.
int run_program() {
    try {
        return run();
    } catch (const std::bad_alloc &) {
        if (brisko_state().watch.started.load() < kGuardThreads) {
            const char *text = abrupt_end_text(AbruptEnd::out_of_memory);
            outside().write_stderr(text, strlen(text));
            outside().write_stderr("\n", 1);
            platform::end_process_now(1);
        }
        end_abruptly(AbruptEnd::out_of_memory);
    }
}

}  // namespace brisko
