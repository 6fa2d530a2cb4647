// The hand-over, in one place.
//
//   reader thread   standard input --read--> InputStore (bytes, begin, end)
//                   never stopped; the only thread that reads the input, so
//                   no read is ever cut off and no byte vanishes with a
//                   stopped thread.
//   worker          waits for the turn, then: next_input (window: waits on
//                   `arrived`) -> parse in place -> take_input up to the end
//                   of a message -> stamp the activity time -> send (window:
//                   inside OrlEvt_wto) -> stamp it again -> next message.
//   supervisor      every second: worker ended? -> end. No send attempt
//                   begun or ended for more than 300 s? -> claim_for_stop;
//                   only a worker in one of its two windows can be claimed,
//                   a busy one is left to a later poll. Then: notice, start
//                   the replacement, stop the claimed worker, pass_turn,
//                   reset the activity time.
//
// A worker is stopped only inside a window, where it holds no lock, no
// input and nothing on the heap, so a stop never loses a byte or leaves a
// lock held. Waiting for input, it is asked to stop and ends by itself
// (Windows: ExitThread, so its stack is freed too); hung in the send, it is
// forced (Windows: TerminateThread). On POSIX both are cancellation. A
// worker whose window closes after it has been claimed never goes on: it
// waits in a window again until it is stopped. Input counts as taken only
// up to what the worker has parsed, and a message as taken just before its
// send, so the replacement reads on right after the last message sent.
#include "submitter/handover.h"

#include <initializer_list>
#include <new>

#include "platform/thread.h"

namespace brisko {

BriskoState &brisko_state() {
    alignas(BriskoState) static unsigned char storage[sizeof(BriskoState)];
    static BriskoState *state = new (storage) BriskoState;
    return *state;
}

// ---- The reader thread ----

size_t reserve_block(InputStore &input, size_t block) {
    input.lock.acquire();
    for (;;) {
        if (input.begin == input.end)
            input.begin = input.end = 0;
        if (sizeof input.bytes - input.end >= block + 1)
            break;
        input.lock.release();
        input.drained.wait();
        input.lock.acquire();
    }
    size_t at = input.end;
    input.lock.release();
    return at;
}

// The raw bytes lie at `at` + 1; their text starts at `at`, where a CR held
// over from the block before goes first.
bool publish_block(InputStore &input, size_t at, long got) {
    char *text = input.bytes + at;
    size_t written;
    bool ended = false;
    if (got <= 0) {
        written = input.filter.finish(text);
        ended = true;
    } else {
        written = input.filter.translate(text + 1, static_cast<size_t>(got), text, &ended);
    }
    input.lock.acquire();
    input.end = at + written;
    input.ended = ended;
    input.lock.release();
    input.arrived.raise();
    return !ended;
}

void read_all_input(InputStore &input, RawRead read, size_t block) {
    for (;;) {
        size_t at = reserve_block(input, block);
        if (!publish_block(input, at, read(input.bytes + at + 1, block)))
            return;
    }
}

void reader_entry(void *) {
    InputStore &input = brisko_state().input;
    input.filter = TextModeFilter(platform::stdin_ctrl_z_ends_input());
    const size_t block = platform::kStdinBlockSize < kLargestBlock ? platform::kStdinBlockSize : kLargestBlock;
    read_all_input(input, platform::stdin_read, block);
}

// ---- The current worker ----

InputView peek_input(InputStore &input, bool *wait) {
    input.lock.acquire();
    InputView view{input.bytes + input.begin, input.end - input.begin};
    *wait = view.size == 0 && !input.ended;
    input.lock.release();
    return view;
}

void take_input(InputStore &input, size_t count) {
    input.lock.acquire();
    input.begin += count;
    const bool drained = input.begin == input.end;
    input.lock.release();
    if (drained)
        input.drained.raise();
}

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

unsigned enter_window(BriskoState &state, WorkerPhase phase) {
    const unsigned word = ((state.phase.load() >> kPhaseBits) + 1) << kPhaseBits | static_cast<unsigned>(phase);
    state.phase.store(word);
    return word;
}

bool leave_window(BriskoState &state, unsigned window) {
    return state.phase.compare_exchange_strong(window, with_phase(window, WorkerPhase::busy));
}

namespace {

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

void run_in_window(BriskoState &state, WorkerPhase phase, void (*call)(void *), void *context) {
    const unsigned window = enter_window(state, phase);
    {
        platform::StopWindow stoppable;
        call(context);
    }
    if (!leave_window(state, window))
        wait_until_stopped(state);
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

// ---- The supervisor ----

// The phase is read before the activity time, and a worker stamps the time
// before it opens its send window: so a worker that has just begun a send
// is never taken for one idle for too long, and a window opened after the
// phase was read makes the claim fail.
WorkerPhase claim_for_stop(BriskoState &state, int32_t now) {
    unsigned window = state.phase.load();
    if (!in_window(window) || now <= state.last_activity.load() + kInactivityLimitSeconds)
        return WorkerPhase::busy;
    if (!state.phase.compare_exchange_strong(window, with_phase(window, WorkerPhase::claimed)))
        return WorkerPhase::busy;
    return phase_of(window);
}

void pass_turn(BriskoState &state, unsigned generation) {
    state.phase.store(with_phase(state.phase.load() + (1u << kPhaseBits), WorkerPhase::busy));
    state.turn.store(generation);
    state.turn_moved.raise();
}

}  // namespace brisko
