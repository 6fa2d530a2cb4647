/*
 * Passes standard input from one reader thread to one worker through a single buffer guarded by
 * `lock`. The reader reserves room at `end`, reads raw bytes, translates them in place and
 * publishes the new `end`, then raises `arrived`. The worker peeks at [begin, end), takes bytes by
 * advancing `begin`, and raises `drained` once it has taken everything. The reader refills from
 * the front only after the store has emptied.
 */
#include "submitter/input_store.h"

namespace brisko {

// ---- The reader thread ----

size_t reserve_block(InputStore &input, size_t block) {
    input.lock.acquire();
    for (;;) {
        // Only an empty store is moved back to offset 0; that is when no untaken byte or view
        // remains in front of it.
        if (input.begin == input.end)
            input.begin = input.end = 0;
        // The extra byte leaves room for a held-over CR in front of the raw bytes.
        if (sizeof input.bytes - input.end >= block + 1)
            break;
        input.lock.release();
        // The wait happens without the lock, so the worker can take bytes and raise `drained`.
        input.drained.wait();
        input.lock.acquire();
    }
    size_t at = input.end;
    input.lock.release();
    return at;
}

// Translated where they lie, raw bytes without a CR stay where they are.
char *raw_bytes_at(InputStore &input, size_t at) {
    return input.bytes + at + (input.filter.cr_pending() ? 1 : 0);
}

bool publish_block(InputStore &input, size_t at, long got, uint32_t error) {
    char *text = input.bytes + at;
    size_t written;
    bool ended = false;
    // A count of 0 or -1 ends the input. `finish` still emits the text the filter held back, such
    // as a pending CR.
    if (got <= 0) {
        written = input.filter.finish(text);
        ended = true;
    } else {
        written = input.filter.translate(raw_bytes_at(input, at), static_cast<size_t>(got), text, &ended);
    }
    input.lock.acquire();
    input.end = at + written;
    if (got < 0) {
        input.read_failed = true;
        input.read_error = error;
    }
    input.ended = ended;
    input.lock.release();
    // Raised after the lock is released, as the lock's own rule requires.
    input.arrived.raise();
    return !ended;
}

void read_all_input(InputStore &input, RawRead read, size_t block) {
    for (;;) {
        size_t at = reserve_block(input, block);
        uint32_t error = 0;
        const long got = read(raw_bytes_at(input, at), block, &error);
        if (!publish_block(input, at, got, error))
            return;
    }
}

// ---- The current worker ----

InputView peek_input(InputStore &input, bool *wait) {
    input.lock.acquire();
    InputView view{input.bytes + input.begin, input.end - input.begin};
    *wait = view.size == 0 && !input.ended;
    input.lock.release();
    return view;
}

bool input_failed(InputStore &input, uint32_t *error) {
    input.lock.acquire();
    const bool failed = input.read_failed;
    *error = input.read_error;
    input.lock.release();
    return failed;
}

void take_input(InputStore &input, size_t count) {
    input.lock.acquire();
    input.begin += count;
    const bool drained = input.begin == input.end;
    input.lock.release();
    // Only a take that empties the store wakes the reader, which is waiting for that.
    if (drained)
        input.drained.raise();
}

}  // namespace brisko
