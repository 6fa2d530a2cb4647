#include "submitter/shared_input.h"

#include <string.h>

#include "platform/input.h"
#include "platform/thread.h"

namespace {
const char kCtrlZ = 0x1A;
}  // namespace

// Runs without a CR (or an ending 0x1A) are moved whole; most blocks have
// no CR at all and, translated in place, are not moved.
size_t TextModeFilter::translate(const char *raw, size_t size, char *out, bool *ended) {
    *ended = false;
    if (size == 0)
        return 0;
    size_t written = 0;
    if (cr_pending_) {
        cr_pending_ = false;
        if (raw[0] != '\n')
            out[written++] = '\r';
    }
    size_t i = 0;
    while (i < size) {
        const char *from = raw + i;
        const void *cr = memchr(from, '\r', size - i);
        size_t run = cr != nullptr ? static_cast<size_t>(static_cast<const char *>(cr) - from) : size - i;
        const void *ctrl_z = ctrl_z_ends_input_ ? memchr(from, kCtrlZ, run) : nullptr;
        if (ctrl_z != nullptr)
            run = static_cast<size_t>(static_cast<const char *>(ctrl_z) - from);
        if (out + written != from)
            memmove(out + written, from, run);
        written += run;
        i += run;
        if (ctrl_z != nullptr) {
            *ended = true;
            return written;
        }
        if (i == size)
            break;
        // raw[i] is a CR: dropped before an LF, kept otherwise.
        if (i + 1 == size) {
            cr_pending_ = true;
            break;
        }
        if (raw[i + 1] != '\n')
            out[written++] = '\r';
        ++i;
    }
    return written;
}

size_t TextModeFilter::finish(char *out) {
    if (!cr_pending_)
        return 0;
    cr_pending_ = false;
    out[0] = '\r';
    return 1;
}

namespace {

// Room for the largest block a platform reads (platform::kStdinBlockSize).
const size_t kBlockRoom = 128 * 1024;

size_t block_size() {
    return platform::kStdinBlockSize < kBlockRoom ? platform::kStdinBlockSize : kBlockRoom;
}

// Touched only by the holder of the input turn.
struct InputBuffer {
    // Raw bytes are read to block + 1 and translated in place; the byte in
    // front takes a CR held over from the previous block.
    char block[1 + kBlockRoom];
    const char *text = block;
    size_t begin = 0;
    size_t end = 0;
    bool input_ended = false;
    TextModeFilter filter{platform::kCtrlZEndsInput};
};

InputBuffer the_input;

// One block from standard input into the buffer, translated.
void refill(InputBuffer &input) {
    input.begin = 0;
    input.end = 0;
    char *raw = input.block + 1;
    long got = platform::stdin_read(raw, block_size());
    if (got <= 0) {
        input.input_ended = true;
        input.text = input.block;
        input.end = input.filter.finish(input.block);
        return;
    }
    char *out = input.filter.cr_pending() ? input.block : raw;
    bool ctrl_z = false;
    input.end = input.filter.translate(raw, static_cast<size_t>(got), out, &ctrl_z);
    input.text = out;
    if (ctrl_z)
        input.input_ended = true;
}

// A replacement may have been asked for while the worker held nothing: it
// ends here rather than take more input.
void stop_here_if_asked() {
    platform::StopWindow stoppable;
}

}  // namespace

InputOutcome consume_input(unsigned generation, InputConsumer consume, void *context) {
    stop_here_if_asked();
    if (!platform::input_turn_take(generation))
        return InputOutcome::retired;
    InputBuffer &input = the_input;
    for (;;) {
        while (input.begin == input.end) {
            if (input.input_ended) {
                platform::input_turn_release(generation);
                return InputOutcome::end;
            }
            // Wait for input without holding the turn, so that a worker
            // blocked here never stands in the way of its replacement.
            platform::input_turn_release(generation);
            {
                platform::StopWindow stoppable;
                platform::stdin_wait_readable();
            }
            if (!platform::input_turn_take(generation))
                return InputOutcome::retired;
            if (input.begin == input.end && !input.input_ended)
                refill(input);
        }
        bool stop = false;
        input.begin += consume(context, input.text + input.begin, input.end - input.begin, &stop);
        if (stop) {
            platform::input_turn_release(generation);
            return InputOutcome::stopped;
        }
    }
}
