#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {
// A stream that a parent left non-blocking (a terminal shared with the
// standard input) is waited for as a blocking one would be: the writer is
// where it may be replaced, or under the guard.
void wait_until_writable(int fd) {
    pollfd stream{fd, POLLOUT, 0};
    while (poll(&stream, 1, -1) < 0 && errno == EINTR) {
    }
}

void write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until_writable(fd);
            continue;
        }
        if (written <= 0)
            return;  // a closed or broken stream loses the text, nothing more
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// A standard stream that the process was started without is opened on
// /dev/null. Left closed, its number would go to the next descriptor the
// process opens (a connection of the client library, say), and the texts
// meant for the stream would go there.
void occupy_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace

void console_init() {
    signal(SIGPIPE, SIG_IGN);
    occupy_closed_standard_streams();
}

void write_stdout(const char *data, size_t size) {
    write_all(STDOUT_FILENO, data, size);
}
void write_stderr(const char *data, size_t size) {
    write_all(STDERR_FILENO, data, size);
}

}  // namespace platform
