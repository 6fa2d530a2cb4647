// The fault host on Linux.
//
//   fault_host MODULE EVENT_SOCKET [--as-nobody]
//
// EVENT_SOCKET is a path for the socket that catches the event log.
// --as-nobody drops root's rights before loading, so that directory
// permissions apply to the module.
//
// The module's event-log entries (a syslog datagram socket on Linux) are
// caught by this program's own connect(), which the module's reference
// binds to: it sends them to a socket that the host reads after each call.
#include <dlfcn.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "tests/faults/kestrow/fault_host.h"

namespace {

const char kSyslogPath[] = "/dev/log";
const uid_t kNobody = 65534;

std::string g_catcher_path;
int g_catcher = -1;
rlimit g_start_limit;
rlim_t g_size_limit = RLIM_INFINITY;  // for the module's writes, not the host's own

void set_size_limit(rlim_t bytes) {
    rlimit limit = g_start_limit;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

bool make_catcher(const char *path) {
    g_catcher_path = path;
    g_catcher = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", g_catcher_path.c_str());
    if (g_catcher < 0 || bind(g_catcher, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    chmod(g_catcher_path.c_str(), 0666);
    return true;
}

}  // namespace

namespace faulthost {

bool prepare(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fault_host MODULE EVENT_SOCKET [--as-nobody]\n");
        return false;
    }
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &g_start_limit);
    g_size_limit = g_start_limit.rlim_cur;
    if (!make_catcher(argv[2])) {
        fprintf(stderr, "cannot make the event catcher\n");
        return false;
    }
    if (argc > 3 && strcmp(argv[3], "--as-nobody") == 0 && geteuid() == 0) {
        // root's supplementary groups go too, or they would still open doors.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            fprintf(stderr, "cannot drop rights\n");
            return false;
        }
    }
    return true;
}

bool module_loaded(void *) {
    return true;
}

// Standard output is a file too: the size limit is lifted while it is written.
void put_line(const std::string &line) {
    bool limited = g_size_limit != g_start_limit.rlim_cur;
    if (limited)
        set_size_limit(g_start_limit.rlim_cur);
    std::string bytes = line + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
    if (limited)
        set_size_limit(g_size_limit);
}

// "<12>Dec 11 15:00:00 kestrow.dll[42]: text" -> "event warning text".
void pass_on_events() {
    char datagram[4096];
    for (;;) {
        ssize_t got = recv(g_catcher, datagram, sizeof datagram - 1, 0);
        if (got < 0)
            return;
        std::string entry(datagram, static_cast<size_t>(got));
        size_t text_at = entry.find("]: ");
        int priority = atoi(entry.c_str() + 1);
        const char *type = (priority & 7) == 4 ? "warning" : "information";
        put_line(std::string("event ") + type + " " +
                 (text_at == std::string::npos ? entry : entry.substr(text_at + 3)));
    }
}

bool limit_size(unsigned long long bytes) {
    g_size_limit = static_cast<rlim_t>(bytes);
    set_size_limit(g_size_limit);
    return true;
}

bool unlimit_size() {
    g_size_limit = g_start_limit.rlim_cur;
    set_size_limit(g_size_limit);
    return true;
}

void finish() {
    unlink(g_catcher_path.c_str());
}

}  // namespace faulthost

// Binds the module's reference to connect(): the system log goes to the
// catcher, everything else to the C library's own.
extern "C" __attribute__((visibility("default"))) int connect(int fd, const sockaddr *address, socklen_t length) {
    using Connect = int (*)(int, const sockaddr *, socklen_t);
    static Connect real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    const sockaddr_un *unix_address = reinterpret_cast<const sockaddr_un *>(address);
    if (address != nullptr && address->sa_family == AF_UNIX && strcmp(unix_address->sun_path, kSyslogPath) == 0 &&
        !g_catcher_path.empty()) {
        sockaddr_un caught{};
        caught.sun_family = AF_UNIX;
        snprintf(caught.sun_path, sizeof caught.sun_path, "%s", g_catcher_path.c_str());
        return real(fd, reinterpret_cast<const sockaddr *>(&caught), sizeof caught);
    }
    return real(fd, address, length);
}
