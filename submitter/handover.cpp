// The restart, in one place. This is the one description of it;
// submitter/README.md and the guide say what a user sees and point here.
//
// Threads: the supervisor (the main thread), the reader of standard input
// and the current worker; during a restart its replacement exists beside
// it, waiting for its turn.
//
//   reader      the only thread that reads standard input: raw blocks,
//               text mode, into the InputStore (input_store.h). It is never
//               stopped, so no read is ever cut off and no byte read
//               vanishes with a stopped thread.
//   worker      waits for its turn, then goes on with whatever message the
//               assembler holds: next_input (window: waits for the reader)
//               -> the assembler parses, and what it parsed counts as taken
//               -> at a message's end: stamp the activity time -> send
//               (window: inside OrlEvt_wto) -> stamp it again -> the next
//               message.
//   supervisor  every second: has the worker ended? Then the program ends.
//               Otherwise claim_for_stop, which succeeds only when more than
//               300 s have passed on the tick clock (platform::ticks_ms)
//               since a send attempt began or ended or the worker started,
//               and the worker stands in one of its two windows; a busy
//               worker is left to a later poll. The claim says how to stop
//               it. Then: the notice, the replacement started (it waits for
//               its turn), the claimed worker stopped (stop_claimed_worker),
//               the activity time reset to when the restart fell due,
//               pass_turn.
//
// What the replacement takes over:
// - the input: the store holds every byte not yet parsed;
// - the message in progress: the assembler (message_assembler.h) is made
//   once and used by each worker in turn. A worker stopped while waiting
//   for input had parsed up to some point, maybe inside a field name or a
//   value, with field lines and a target node collected before: its
//   replacement goes on from that point as if no restart had happened. A
//   worker stopped inside its send had read its message's end: that message
//   was attempted and may have arrived, so it is left behind, unreported,
//   and the replacement begins a fresh one;
// - the banner flag, cleared; the activity time, reset by the supervisor.
//
// How a claimed worker is stopped (platform/thread.h): waiting for input, it
// is asked and ends by itself in its wait (Windows: ExitThread, so its
// stack and its libraries' per-thread state are freed; POSIX: cancellation,
// which unwinds). Inside the send it is forced (Windows: TerminateThread;
// POSIX: cancellation at the client library's blocking call). A forced stop
// frees nothing that the client library held for the call: a library that
// does not clean up after a terminated caller keeps it (under Wine: the
// thread's stack and one event handle per forced stop). A forced worker not
// gone 10 s after the stop is a failure ("Error stopping thread", status
// 1): it might still be using the message record. An asked one is waited
// for as long as it takes (stop_claimed_worker says why).
//
// What a forced stop may leave behind, and how Brisko never hangs on it
// for good, is in watchdog.h: the steps after it are guarded, the message
// it stopped is counted as not sent (send_ledger.h), and a process that has
// had one ends without any clean-up.
//
// The rule: nothing waits on an output Brisko does not control when Brisko
// needs it to go on or to end. Every call to the outside world goes through
// one table (outside.h), which the fault matrix (tests/faults/brisko) walks
// call by call, fault by fault and use by use.
// - The event log is written without waiting (platform/eventlog.h): an
//   entry it does not take is dropped, and the end says how many were.
// - Standard error may hold up the worker, as back pressure, but only for
//   as long as a send may: the worker writes it inside a window of its own
//   (worker.cpp), so one held past the limit is replaced like a hung send.
//   The supervisor's writes are under the guard. The guard's own lines are
//   written by two last-words threads, one for each output, so neither
//   output can hold up the other or the end (watchdog.h).
// - Input that would block is waited for; any other read error ends the
//   input with a line that names it, then the summary, and status 1.
// - Memory that runs out never terminates the program: no exception leaves
//   a thread of Brisko's; it ends with status 1, a fixed line and the
//   summary, written without the heap (watchdog.h, end_abruptly).
// - The guard's bound is kept on a clock that runs while the processor
//   sleeps (platform/guard.h).
#include "submitter/handover.h"

#include <new>

#include "platform/clock.h"
#include "platform/stdin.h"
#include "submitter/outside.h"
#include "submitter/supervisor.h"

namespace brisko {

BriskoState &brisko_state() {
    alignas(BriskoState) static unsigned char storage[sizeof(BriskoState)];
    static BriskoState *state = new (storage) BriskoState;
    return *state;
}

void reader_entry(void *) {
    InputStore &input = brisko_state().input;
    input.filter = TextModeFilter(platform::stdin_ctrl_z_ends_input());
    const size_t block = platform::kStdinBlockSize < kLargestBlock ? platform::kStdinBlockSize : kLargestBlock;
    read_all_input(input, outside().read_stdin, block);
}

// ---- The current worker ----

void wait_for_turn(BriskoState &state, unsigned generation) {
    while (state.turn.load() != generation)
        state.turn_moved.wait();
}

namespace {

const unsigned kPhaseBits = 2;
const unsigned kPhaseMask = (1u << kPhaseBits) - 1;

WorkerPhase phase_of(unsigned word) {
    return static_cast<WorkerPhase>(word & kPhaseMask);
}

unsigned with_phase(unsigned word, WorkerPhase phase) {
    return (word & ~kPhaseMask) | static_cast<unsigned>(phase);
}

bool in_window(unsigned word) {
    return phase_of(word) == WorkerPhase::waiting_for_input || phase_of(word) == WorkerPhase::sending;
}

}  // namespace

// A plain load and store, not a read-modify-write: the worker is busy here,
// and nobody else writes a busy phase word. The supervisor only turns a
// window's word into claimed (which fails on any other word), and
// pass_turn writes only once the worker it is for has been stopped and
// before its replacement may run. The count above the phase makes each
// window's word its own, so a claim aimed at an earlier window fails.
unsigned enter_window(BriskoState &state, WorkerPhase phase) {
    const unsigned word = ((state.phase.load() >> kPhaseBits) + 1) << kPhaseBits | static_cast<unsigned>(phase);
    state.phase.store(word);
    return word;
}

bool leave_window(BriskoState &state, unsigned window) {
    return state.phase.compare_exchange_strong(window, with_phase(window, WorkerPhase::busy));
}

namespace {

// A claimed worker never goes on, whatever woke it: it waits, in a window
// again, until the supervisor's stop ends it. So it cannot take input or
// touch the assembler that its replacement is about to use.
[[noreturn]] void wait_until_stopped(BriskoState &state) {
    for (;;) {
        platform::StopWindow window;
        platform::wait_stoppable(state.never);
    }
}

void wait_for_arrival(void *input) {
    platform::wait_stoppable(static_cast<InputStore *>(input)->arrived);
}

}  // namespace

// The only place where a worker can be stopped. Every frame of the worker
// below this one (worker_entry and what it calls) holds nothing with a
// destructor that matters, no lock and no input not yet taken, and the
// assembler between two of its calls: ExitThread and TerminateThread run
// no destructor and release no lock, and whatever the worker left here is
// what its replacement goes on with. Nothing called in a window allocates:
// a failure there would leave the window open for a claim.
void run_in_window(BriskoState &state, WorkerPhase phase, void (*call)(void *), void *context) {
    const unsigned window = enter_window(state, phase);
    {
        platform::StopWindow stoppable;
        call(context);
    }
    if (!leave_window(state, window))
        wait_until_stopped(state);
}

// A write is stamped before its window opens, as a send is, and the stamp
// is withdrawn after: claim_for_stop takes a worker in a write window only
// once the write itself has lasted longer than the limit.
void run_in_write_window(BriskoState &state, void (*call)(void *), void *context) {
    state.write_began_ms.store(outside().ticks_ms());
    state.writing.store(true);
    run_in_window(state, WorkerPhase::sending, call, context);
    state.writing.store(false);
}

InputView next_input(BriskoState &state) {
    for (;;) {
        bool wait = false;
        InputView view = peek_input(state.input, &wait);
        if (!wait)
            return view;
        run_in_window(state, WorkerPhase::waiting_for_input, wait_for_arrival, &state.input);
    }
}

void mark_activity(BriskoState &state) {
    state.last_activity_ms.store(outside().ticks_ms());
}

// ---- The supervisor ----

// The phase is read before the activity time, and a worker stamps the time
// before it opens its send window: so a worker that has just begun a send
// is never taken for one idle for too long, and a window opened after the
// phase was read makes the claim fail. A stamp taken after `now_ms` was
// read counts as no time passed (idle_too_long).
Claim claim_for_stop(BriskoState &state, uint32_t now_ms) {
    // A worker that ran out of memory may have left its window open: the
    // program is ending, and nothing takes up its half-parsed message.
    if (ending_abruptly(state.watch))
        return Claim{false, platform::StopHow::ask};
    unsigned window = state.phase.load();
    if (!in_window(window) || !idle_too_long(state.last_activity_ms.load(), now_ms))
        return Claim{false, platform::StopHow::ask};
    if (state.writing.load() && !idle_too_long(state.write_began_ms.load(), now_ms))
        return Claim{false, platform::StopHow::ask};
    if (!state.phase.compare_exchange_strong(window, with_phase(window, WorkerPhase::claimed)))
        return Claim{false, platform::StopHow::ask};
    const bool waiting = phase_of(window) == WorkerPhase::waiting_for_input;
    return Claim{true, waiting ? platform::StopHow::ask : platform::StopHow::force};
}

// An asked worker was claimed while it waited for input, and a claimed
// worker never goes on (wait_until_stopped): with its stop asked for, it
// can only end, so it is waited for however long a busy machine takes to
// let it (its handles are closed only once it is gone), within the
// restart's guard (watchdog.h): ending by itself runs the libraries' thread
// clean-up, which a lock left taken by an earlier forced stop could hold up
// for good. A forced worker is stopped inside the client library, which may
// not let it end at all.
bool stop_claimed_worker(platform::ThreadHandle thread, platform::StopHow how, unsigned force_wait_ms) {
    const unsigned wait_ms = how == platform::StopHow::ask ? platform::kWaitForever : force_wait_ms;
    return outside().stop_thread(thread, how, wait_ms) == platform::StopResult::gone;
}

void pass_turn(BriskoState &state, unsigned generation) {
    state.writing.store(false);
    state.handed_over_at = with_phase(state.phase.load() + (1u << kPhaseBits), WorkerPhase::busy);
    state.phase.store(state.handed_over_at);
    state.turn.store(generation);
    state.turn_moved.raise();
}

bool replacement_has_begun(const BriskoState &state) {
    return state.phase.load() != state.handed_over_at;
}

}  // namespace brisko
