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

// Translated where they lie, raw bytes without a CR stay where they are.
char *raw_bytes_at(InputStore &input, size_t at) {
    return input.bytes + at + (input.filter.cr_pending() ? 1 : 0);
}

bool publish_block(InputStore &input, size_t at, long got) {
    char *text = input.bytes + at;
    size_t written;
    bool ended = false;
    if (got <= 0) {
        written = input.filter.finish(text);
        ended = true;
    } else {
        written = input.filter.translate(raw_bytes_at(input, at), static_cast<size_t>(got), text, &ended);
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
        if (!publish_block(input, at, read(raw_bytes_at(input, at), block)))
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
