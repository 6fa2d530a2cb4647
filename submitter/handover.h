// The restart of Brisko's worker: its stop windows, the supervisor's claim,
// and the turn that passes to the replacement. See the map at the top of
// handover.cpp.
#ifndef SUBMITTER_HANDOVER_H
#define SUBMITTER_HANDOVER_H

#include <stdint.h>

#include "platform/thread.h"
#include "submitter/brisko_state.h"

namespace brisko {

// Thread entry of the reader (standard input, the process's state).
void reader_entry(void *unused);

// ---- The current worker ----

// A replacement's start: waits until the turn is `generation`'s.
void wait_for_turn(BriskoState &state, unsigned generation);

// Opens a stop window: the phase word that the window's close expects.
unsigned enter_window(BriskoState &state, WorkerPhase phase);
// Closes the window opened as `window`: true when the worker may go on,
// false when the supervisor has claimed it meanwhile.
bool leave_window(BriskoState &state, unsigned window);

// Runs `call(context)` inside a stop window of the given phase. Returns
// only when the supervisor has not claimed the worker meanwhile; a claimed
// worker waits there until it is stopped.
void run_in_window(BriskoState &state, WorkerPhase phase, void (*call)(void *), void *context);
// The same for a write to standard error or the event log: a window in
// which the worker may be stopped by force, as in a send, but only once the
// write has lasted longer than the limit.
void run_in_write_window(BriskoState &state, void (*call)(void *), void *context);

// The next text to parse, waiting for it in a window. Empty at the end.
InputView next_input(BriskoState &state);

// Stamps the activity time: a send attempt begins or has ended.
void mark_activity(BriskoState &state);

// ---- The supervisor ----

// What a claim answers.
struct Claim {
    bool taken;             // false: leave the worker to a later poll
    platform::StopHow how;  // how the claimed worker must be stopped
};

// Claims the worker if, at tick count `now_ms`, it has been without a send
// attempt for longer than the limit and stands in a window: waiting for
// input (ask it to stop) or inside the send (force it). A busy worker is
// not taken.
Claim claim_for_stop(BriskoState &state, uint32_t now_ms);
// Stops a claimed worker as its claim said and waits until it is gone: an
// asked one for as long as it takes, a forced one at most `force_wait_ms`.
// False, with the system's last error code set, when the system refused,
// or when a forced worker is still there: it may still be inside the
// client library, using the message that the replacement is about to drop.
bool stop_claimed_worker(platform::ThreadHandle thread, platform::StopHow how, unsigned force_wait_ms);
// After the old worker has been stopped: the replacement `generation`
// starts as busy and may go on.
void pass_turn(BriskoState &state, unsigned generation);
// Whether the worker that the turn was last passed to has begun to work:
// opened a window since.
bool replacement_has_begun(const BriskoState &state);

}  // namespace brisko

#endif
