#include "submitter/text_mode.h"

#include <string.h>

namespace brisko {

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

}  // namespace brisko
