// A host for the exit module under faults: loads it as the event manager
// does and calls OrlEvt_ExitActionPre on command, one command per line of
// standard input:
//
//   row TEXT             one call with the message text TEXT
//   rows COUNT TAG SEED  COUNT calls with texts "TAG-<i>-<length>-x...", most
//                        of them short, some long enough to span many pages;
//                        "returned TAG-<i>" after each
//   limit BYTES          largest file size the process may write (RLIMIT_FSIZE;
//                        SIGXFSZ is ignored, so a write beyond it fails)
//   unlimit              the size limit back to what it was at start
//
// After each call returns it writes "returned TEXT" to standard output, and
// after each command "done"; each event-log entry that the module writes
// during a call is written before it as "event <type> <text>". Standard
// output is written with one write(2) per line, so that a line seen there
// means the call had returned.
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
#include <errno.h>
#include <fcntl.h>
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

#include <iostream>
#include <sstream>
#include <string>

#include "shared/event_manager.h"
#include "standins/dynload.h"

namespace {

const char kSyslogPath[] = "/dev/log";
const uid_t kNobody = 65534;

std::string g_catcher_path;
int g_catcher = -1;
OrlEvtExitActionPreFunction g_action_pre = nullptr;
rlimit g_start_limit;
rlim_t g_size_limit = RLIM_INFINITY;  // for the module's writes, not the host's own

void set_size_limit(rlim_t bytes) {
    rlimit limit = g_start_limit;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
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
        put_line(std::string("event ") + type + " " + (text_at == std::string::npos ? entry : entry.substr(text_at + 3)));
    }
}

OrlEvtMessage message_with_text(const char *text) {
    OrlEvtMessage message;
    memset(&message, 0, sizeof message);
    message.evtm_time = 1700000000;
    message.evtm_text = text;
    message.evtm_node = "faultnode";
    memcpy(message.evtm_severity, "WRN", 4);
    return message;
}

OrlEvtAction fault_action() {
    OrlEvtAction action;
    memset(&action, 0, sizeof action);
    action.evtact_seqno = 1;
    strcpy(action.evtact_keyword, "DISPLAY");
    action.evtact_quiet = action.evtact_audit = action.evtact_simul = 'N';
    action.evtact_status = 'A';
    action.evtact_cond_op = '=';
    action.evtact_runpw = "end";  // a whole row ends with this column
    return action;
}

// `label` names the call in the "returned" line: the text, or for a long
// text its beginning.
void call_with_text(const std::string &text, const std::string &label) {
    OrlEvtMessage message = message_with_text(text.c_str());
    OrlEvtAction action = fault_action();
    int32_t result = g_action_pre(&message, &action);
    pass_on_events();
    put_line(result == 0 ? "returned " + label : "result " + std::to_string(result) + " " + label);
}

// Mostly rows of a few hundred bytes; one in eight some tens of KiB.
void stream_rows(long count, const std::string &tag, unsigned seed) {
    for (long i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        size_t length = (seed >> 16) % 8 == 0 ? 20000 + (seed >> 8) % 60000 : 20 + (seed >> 8) % 300;
        std::string label = tag + "-" + std::to_string(i);
        std::string text = label + "-" + std::to_string(length) + "-";
        text.resize(length < text.size() ? text.size() : length, 'x');
        call_with_text(text, label);
    }
}

}  // namespace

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

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fault_host MODULE EVENT_SOCKET [--as-nobody]\n");
        return 2;
    }
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &g_start_limit);
    g_size_limit = g_start_limit.rlim_cur;
    if (!make_catcher(argv[2])) {
        fprintf(stderr, "cannot make the event catcher\n");
        return 1;
    }
    if (argc > 3 && strcmp(argv[3], "--as-nobody") == 0 && geteuid() == 0) {
        // root's supplementary groups go too, or they would still open doors.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            fprintf(stderr, "cannot drop rights\n");
            return 1;
        }
    }
    standins::Library library;
    std::string error;
    if (!standins::dynload_open(argv[1], &library, &error)) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    g_action_pre = reinterpret_cast<OrlEvtExitActionPreFunction>(standins::dynload_symbol(library, "OrlEvt_ExitActionPre"));
    if (g_action_pre == nullptr) {
        fprintf(stderr, "no OrlEvt_ExitActionPre in %s\n", argv[1]);
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "row") {
            std::string text = line.size() > 4 ? line.substr(4) : "";
            call_with_text(text, text);
        } else if (command == "rows") {
            long count = 0;
            std::string tag;
            unsigned seed = 1;
            words >> count >> tag >> seed;
            stream_rows(count, tag, seed);
        } else if (command == "limit") {
            unsigned long long bytes = 0;
            words >> bytes;
            g_size_limit = static_cast<rlim_t>(bytes);
            set_size_limit(g_size_limit);
        } else if (command == "unlimit") {
            g_size_limit = g_start_limit.rlim_cur;
            set_size_limit(g_size_limit);
        }
        put_line("done");
    }
    unlink(g_catcher_path.c_str());
    return 0;
}
