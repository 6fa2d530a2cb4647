// What the C runtime's text mode makes of raw input, done on whole blocks.
#ifndef SUBMITTER_TEXT_MODE_H
#define SUBMITTER_TEXT_MODE_H

#include <stddef.h>

namespace brisko {

// CR LF becomes LF (also across blocks: a CR at the end of a block waits
// for the next one), and where the platform's text mode says so, byte 0x1A
// ends the input.
class TextModeFilter {
public:
    explicit TextModeFilter(bool ctrl_z_ends_input = false) : ctrl_z_ends_input_(ctrl_z_ends_input) {}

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

}  // namespace brisko

#endif
