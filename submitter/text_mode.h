// Standard input as the workers share it: one process-wide buffer, read in
// blocks, with the text-mode translation of line ends, and handed from a
// worker to its replacement exactly where it stands.
#ifndef SUBMITTER_SHARED_INPUT_H
#define SUBMITTER_SHARED_INPUT_H

#include <stddef.h>

enum class InputOutcome {
    stopped,  // the consumer asked to stop (a message is ready to send)
    end,      // the input has ended
    retired,  // a replacement holds the input now: the caller must stop
};

// Takes bytes from the start of `bytes`: returns how many it has dealt with
// and sets *stop once the caller is to get control back.
using InputConsumer = size_t (*)(void *context, const char *bytes, size_t count, bool *stop);

// Hands the input, where it stands, to worker `generation`'s consumer, block
// after block, until the consumer stops or the input ends. Only what the
// consumer reports as taken is consumed, and only while the worker holds
// the input turn, so its replacement reads on right after the last byte the
// worker parsed, and a retired worker consumes nothing. While it waits for
// more input the worker holds nothing and may be stopped (StopWindow).
InputOutcome consume_input(unsigned generation, InputConsumer consume, void *context);

// The raw-to-text translation, exposed for tests: CR LF becomes LF (also
// across blocks: a CR at the end of a block waits for the next one), and
// where the platform's text mode says so, byte 0x1A ends the input.
class TextModeFilter {
public:
    explicit TextModeFilter(bool ctrl_z_ends_input) : ctrl_z_ends_input_(ctrl_z_ends_input) {}

    // Translates `size` raw bytes into `out` (room for size + 1 bytes).
    // Returns the count written; sets *ended when 0x1A ended the input.
    // `out` may be `raw` itself while no CR is pending, or start before it:
    // the text never gets ahead of the raw bytes still to be read.
    size_t translate(const char *raw, size_t size, char *out, bool *ended);
    // At the end of the raw input: the pending CR, if any (0 or 1 bytes).
    size_t finish(char *out);
    // A CR ended the last block; the next translation may write it first.
    bool cr_pending() const { return cr_pending_; }

private:
    bool ctrl_z_ends_input_;
    bool cr_pending_ = false;
};

#endif
