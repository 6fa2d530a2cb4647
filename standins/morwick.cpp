// The client library stand-in. One call: resolve, connect, send the frame,
// wait for the answer, close. Nothing survives the call, and nothing of
// ours is held while waiting for the answer, so a caller's thread may be
// terminated there without leaving a lock behind; what such a caller held
// is closed by the next call (caller_watch.h).
#include "standins/morwick.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "standins/caller_watch.h"
#include "standins/net.h"
#include "standins/send_hang.h"
#include "standins/wire.h"

using namespace standins;

namespace {

// The port from MORWICK_PORT (decimal, 1 to 65535, nothing else), or the
// default when it is not set.
bool configured_port(uint16_t *port) {
    const char *text = getenv("MORWICK_PORT");
    if (text == nullptr) {
        *port = MORWICK_DEFAULT_PORT;
        return true;
    }
    unsigned long value = 0;
    if (*text == '\0')
        return false;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(*c - '0');
        if (value > 65535)
            return false;
    }
    if (value == 0)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

struct NetSession {
    bool started = net_startup();
    ~NetSession() {
        if (started)
            net_cleanup();
    }
};

struct Connection {
    Socket socket;
    int ticket = -1;
    ~Connection() {
        forget_call(ticket);
        net_close(&socket);
    }
};

void note_attempt(void *ticket, Socket attempt) {
    watch_socket(*static_cast<int *>(ticket), attempt);
}

int connect_result(ConnectStatus status) {
    switch (status) {
    case ConnectStatus::ok:
        return 0;
    case ConnectStatus::not_resolved:
        return MORWICK_E_NOT_RESOLVED;
    case ConnectStatus::socket_error:
        return MORWICK_E_SOCKET;
    case ConnectStatus::refused:
        return MORWICK_E_REFUSED;
    case ConnectStatus::failed:
        break;
    }
    return MORWICK_E_CONNECT;
}

// Sends the frame and releases it before the wait, so that a caller
// terminated while waiting loses no more than the socket.
bool send_frame(Socket socket, const char *node, const OrlEvtMessage &message, int *result) {
    std::string frame;
    if (!wire_encode(node, message, &frame)) {
        *result = MORWICK_E_ARGUMENT;
        return false;
    }
    if (!net_send_all(socket, frame.data(), frame.size())) {
        *result = MORWICK_E_SEND;
        return false;
    }
    return true;
}

}  // namespace

namespace {

int send_message(const char *node, OrlEvtMessage *msg);

bool asks_to_hang(const OrlEvtMessage &message) {
    return message.evtm_text != nullptr && strncmp(message.evtm_text, "hang", 4) == 0;
}

}  // namespace

extern "C" int ORLEVT_CALL OrlEvt_wto(const char *node, OrlEvtMessage *msg) {
    if (node == nullptr || msg == nullptr)
        return MORWICK_E_ARGUMENT;
    const HangWay way = configured_hang();
    if (way == HangWay::none)
        return send_message(node, msg);
    if (way == HangWay::own_lock)
        take_own_lock();
    if (asks_to_hang(*msg) && !hang_in(way))
        return MORWICK_E_ARGUMENT;  // no such way on this system
    const int result = send_message(node, msg);
    if (way == HangWay::own_lock)
        release_own_lock();
    return result;
}

namespace {

int send_message(const char *node, OrlEvtMessage *msg) {
    uint16_t port = 0;
    if (!configured_port(&port))
        return MORWICK_E_BAD_PORT;
    reclaim_abandoned_calls();
    NetSession session;
    if (!session.started)
        return MORWICK_E_SOCKET;
    Connection connection;
    // Watched from before the connect: a caller ended while it waits there
    // (a peer whose queue is full) leaves neither the attempt's socket nor
    // its network start-up behind.
    connection.ticket = watch_call(Socket{});
    int result = connect_result(net_connect(node, port, &connection.socket, note_attempt, &connection.ticket));
    if (result != 0)
        return result;
    if (!send_frame(connection.socket, node, *msg, &result))
        return result;
    unsigned char answer[kAnswerSize];
    if (!net_receive_all(connection.socket, answer, sizeof answer))
        return MORWICK_E_DROPPED;
    return wire_get_answer(answer);
}

}  // namespace
