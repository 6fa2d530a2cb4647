#include "platform/eventlog-posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace platform {

namespace {

const char kSyslogPath[] = "/dev/log";
const int kFacilityUser = 1 << 3;
const int kSeverityWarning = 4;  // LOG_WARNING
const int kSeverityInfo = 6;     // LOG_INFO
// The longest entry sent; a longer text is cut. Datagrams of syslog
// daemons take 8 KiB and more; the texts of both programs are far shorter.
const size_t kLongestEntry = 4096;

std::atomic<unsigned> dropped{0};

enum class Connected { yes, no_log, full };

// One connection per report, made here rather than through openlog/syslog,
// so that a host process's own syslog state is never touched. Non-blocking:
// a stream socket whose daemon does not accept is full, not waited for.
Connected connect_syslog(const char *path, int type, int *fd) {
    *fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (*fd < 0)
        return Connected::no_log;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (connect(*fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return Connected::yes;
    const int error = errno;
    close(*fd);
    *fd = -1;
    return error == EAGAIN || error == EINPROGRESS ? Connected::full : Connected::no_log;
}

// "<priority>Mon  d hh:mm:ss source[pid]: text", cut to the buffer.
size_t syslog_line(const char *source, EventLogType type, const char *text, char *line, size_t room) {
    const int priority = kFacilityUser | (type == EventLogType::warning ? kSeverityWarning : kSeverityInfo);
    char stamp[32] = "";
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) != nullptr)
        strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    const int written =
        snprintf(line, room, "<%d>%s %s[%ld]: %s", priority, stamp, source, static_cast<long>(getpid()), text);
    if (written < 0)
        return 0;
    return static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room - 1;
}

bool dropped_for_want_of_room() {
    dropped.fetch_add(1);
    return false;
}

// Closes the connection also when the writing thread is cancelled inside
// a send (a worker replaced while it wrote).
struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() {
        if (fd >= 0)
            close(fd);
    }
};

}  // namespace

bool eventlog_write_to(const char *socket_path, const char *source, EventLogType type, const char *text) {
    char line[kLongestEntry + 1];
    const size_t size = syslog_line(source, type, text, line, sizeof line);
    ClosedAtEnd connection{-1};
    bool stream = false;
    Connected connected = connect_syslog(socket_path, SOCK_DGRAM, &connection.fd);
    if (connected == Connected::no_log) {
        connected = connect_syslog(socket_path, SOCK_STREAM, &connection.fd);
        stream = true;
    }
    if (connected == Connected::no_log)
        return false;
    if (connected == Connected::full)
        return dropped_for_want_of_room();
    // A stream socket needs a terminator between entries: the zero byte
    // that ends the line.
    const size_t length = size + (stream ? 1 : 0);
    ssize_t sent;
    while ((sent = send(connection.fd, line, length, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    const int error = errno;
    if (sent == static_cast<ssize_t>(length))
        return true;
    if (sent >= 0 || error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS)
        return dropped_for_want_of_room();
    return false;
}

bool eventlog_write(const char *source, EventLogType type, const char *text) {
    return eventlog_write_to(kSyslogPath, source, type, text);
}

// The write never waits here already; there is no queue and no count line.
bool eventlog_write_detached(const char *source, EventLogType type, const char *text, const char *) {
    return eventlog_write(source, type, text);
}

unsigned eventlog_dropped() {
    return dropped.load();
}

}  // namespace platform
