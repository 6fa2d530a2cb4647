// How Brisko's threads hand work to each other: the reader's blocks of
// standard input to the current worker, and the input from a worker to its
// replacement at a restart. See the map at the top of handover.cpp.
#ifndef SUBMITTER_HANDOVER_H
#define SUBMITTER_HANDOVER_H

#include <stddef.h>

#include <stdint.h>

#include "submitter/brisko_state.h"
#include "submitter/supervisor.h"

namespace brisko {

// ---- The reader thread ----

// Reads up to `capacity` raw bytes: the count, 0 at the end, -1 on error.
using RawRead = long (*)(char *buffer, size_t capacity);

// Where the next block goes: waits (outside every window) until the store
// has room for `block` bytes, and returns the offset of the block's text.
size_t reserve_block(InputStore &input, size_t block);
// Translates what a read at `at` + 1 gave (`got` as RawRead returns it)
// into text at `at`, adds it to the store and wakes the worker. Returns
// false once the input has ended.
bool publish_block(InputStore &input, size_t at, long got);
// The reader's whole life: blocks of `block` bytes until the input ends.
void read_all_input(InputStore &input, RawRead read, size_t block);
// Thread entry of the reader (standard input, the process's state).
void reader_entry(void *unused);

// ---- The current worker ----

// A run of text not yet taken; empty (size 0) once the input has ended.
struct InputView {
    const char *text;
    size_t size;
};

// The text not yet taken, without waiting; `*wait` when there is none yet.
InputView peek_input(InputStore &input, bool *wait);
// Marks `count` bytes from the start of the last view as taken.
void take_input(InputStore &input, size_t count);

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

// The next text to parse, waiting for it in a window. Empty at the end.
InputView next_input(BriskoState &state);

// ---- The supervisor ----

// Claims the worker if, at `now`, it has been without a send attempt for
// longer than the limit and stands in a window, so that it can be stopped
// there: the window it was claimed in, or busy when there was none (a busy
// worker is left to a later poll).
WorkerPhase claim_for_stop(BriskoState &state, int32_t now);
// After the old worker has been stopped: the replacement `generation`
// starts as busy and may go on.
void pass_turn(BriskoState &state, unsigned generation);

}  // namespace brisko

#endif
