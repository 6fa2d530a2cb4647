#include "platform/stdin.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

const char kEndOfInputKeys[] = "Ctrl-D";
const size_t kStdinBlockSize = 128 * 1024;

bool stdin_ctrl_z_ends_input() {
    return false;
}

namespace {

// Waits for input on a descriptor that a parent left non-blocking. No
// limit: the input is the operator's, and nothing but input ends this wait.
void wait_until_readable() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

long stdin_read(char *buffer, size_t capacity, uint32_t *error) {
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, capacity);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_until_readable();
            continue;
        }
        *error = static_cast<uint32_t>(errno);
        return -1;
    }
}

}  // namespace platform
