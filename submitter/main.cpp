// Brisko: operator messages from standard input to the event manager.
#include <stdint.h>

#include <new>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/syserror.h"
#include "platform/thread.h"
#include "submitter/brisko_state.h"
#include "submitter/diagnostics.h"
#include "submitter/handover.h"
#include "submitter/message_assembler.h"
#include "submitter/supervisor.h"
#include "submitter/worker.h"

namespace brisko {

namespace {

class RealSystem : public SupervisorSystem {
public:
    explicit RealSystem(BriskoState &state) : state_(state) {}

    bool start_worker(unsigned generation, platform::ThreadHandle *thread) override {
        void *argument = reinterpret_cast<void *>(static_cast<uintptr_t>(generation));
        return platform::thread_start(worker_entry, argument, thread);
    }
    bool worker_ended(platform::ThreadHandle thread) override { return platform::thread_ended(thread); }
    bool claim_worker(int32_t now) override {
        claimed_in_ = claim_for_stop(state_, now);
        return claimed_in_ != WorkerPhase::busy;
    }
    // A worker waiting for input ends by itself when asked; one hung in the
    // send has to be forced.
    bool stop_worker(platform::ThreadHandle thread, std::string *error_text) override {
        const platform::StopHow how =
            claimed_in_ == WorkerPhase::waiting_for_input ? platform::StopHow::ask : platform::StopHow::force;
        if (platform::thread_stop(thread, how))
            return true;
        *error_text = platform::system_error_text(platform::last_error_code());
        return false;
    }
    void release_worker(platform::ThreadHandle thread) override { platform::thread_release(thread); }
    void pass_input(unsigned generation) override { pass_turn(state_, generation); }
    int32_t now() override { return platform::now_seconds(); }
    void pause(unsigned milliseconds) override { platform::pause_ms(milliseconds); }
    int32_t last_activity() override { return state_.last_activity.load(); }
    void set_last_activity(int32_t seconds) override { state_.last_activity.store(seconds); }
    void write_stdout(const std::string &text) override { platform::write_stdout(text.data(), text.size()); }
    void notify(EventType type, const std::string &text) override { issue_diagnostic(type, text); }

private:
    BriskoState &state_;
    WorkerPhase claimed_in_ = WorkerPhase::busy;  // where the last claim found the worker
};

const char kNoMemory[] = "No memory for the message buffers.";
const char kNoThread[] = "Could not create thread\n";

// What every worker needs is made here, once: a worker that is stopped
// never takes any of it with it.
bool prepare(BriskoState &state) {
    static DiagnosticReporter diagnostics;
    state.assembler = new (std::nothrow) MessageAssembler(diagnostics);
    return state.assembler != nullptr && state.turn_moved.usable() && state.never.usable() &&
           state.input.arrived.usable() && state.input.drained.usable();
}

// The reader runs until the input ends; nobody waits for it.
bool start_reader() {
    platform::ThreadHandle reader;
    if (!platform::thread_start(reader_entry, nullptr, &reader))
        return false;
    platform::thread_release(reader);
    return true;
}

int run() {
    platform::console_init();
    BriskoState &state = brisko_state();
    if (!prepare(state)) {
        issue_diagnostic(EventType::warning, kNoMemory);
        return 1;
    }
    if (!start_reader()) {
        platform::write_stdout(kNoThread, sizeof kNoThread - 1);
        return 1;
    }
    RealSystem system(state);
    return run_supervisor(system);
}

}  // namespace

}  // namespace brisko

int main() {
    return brisko::run();
}
