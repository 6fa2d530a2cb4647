#include "platform/stdin.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

const char kEndOfInputKeys[] = "Ctrl-D";
const size_t kStdinBlockSize = 128 * 1024;

bool stdin_ctrl_z_ends_input() {
    return false;
}

long stdin_read(char *buffer, size_t capacity) {
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, capacity);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR)
            return -1;
    }
}

}  // namespace platform
