#include "submitter/input_store.h"

namespace brisko {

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

}  // namespace brisko
