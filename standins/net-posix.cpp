/*
 * Implements the socket functions of net.h over POSIX sockets: address lookup and connect, whole
 * sends, single receives, a loopback listener, accept and polling. Every socket made here is
 * created close-on-exec, and blocking calls that a signal interrupts are retried. net_connect
 * tries each resolved address in turn, tells the optional note of each attempt's socket before its
 * connect, and hands the first socket that connects to the caller. Two scope holders free the
 * address list and close the sockets of failed attempts on every way out of net_connect. Start-up
 * and clean-up have nothing to do on POSIX.
 */
#include "standins/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace standins {

namespace {

// Socket keeps the file descriptor widened to intptr_t; this narrows it back for the system calls.
int fd_of(Socket socket) {
    return static_cast<int>(socket.handle);
}

// Releases the address list however the connection attempt ends.
struct AddressList {
    addrinfo *first = nullptr;
    ~AddressList() {
        if (first != nullptr)
            freeaddrinfo(first);
    }
};

// The socket of one connection attempt, closed however the attempt ends,
// also when the calling thread is cancelled inside connect.
struct AttemptSocket {
    int fd;
    ~AttemptSocket() {
        if (fd >= 0)
            close(fd);
    }
    // Hands the descriptor over and leaves -1 behind, so the destructor does not close a socket
    // the caller now owns.
    int release() {
        int kept = fd;
        fd = -1;
        return kept;
    }
};

}  // namespace

bool net_startup() {
    return true;
}
void net_cleanup() {}

ConnectStatus net_connect(const char *node, uint16_t port, Socket *connected, ConnectAttemptNote note, void *context) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // A port is at most 65535, five digits plus the terminator, so 8 bytes hold it: 47011 becomes
    // "47011".
    char service[8];
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    AddressList addresses;
    // A failed lookup, or one that yields no address, ends the call before any socket is made.
    if (getaddrinfo(node, service, &hints, &addresses.first) != 0 || addresses.first == nullptr)
        return ConnectStatus::not_resolved;
    // Once any address refuses, the result stays refused even if later addresses fail otherwise:
    // ::1 refusing and then an unreachable IPv4 address gives refused, not failed.
    ConnectStatus status = ConnectStatus::failed;
    bool any_socket = false;
    for (addrinfo *a = addresses.first; a != nullptr; a = a->ai_next) {
        AttemptSocket attempt{socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol)};
        if (attempt.fd < 0)
            continue;
        any_socket = true;
        // The note learns the descriptor before connect, so that a caller ended inside connect can
        // have it closed for it.
        if (note != nullptr)
            note(context, Socket{attempt.fd});
        int result;
        do
            result = connect(attempt.fd, a->ai_addr, a->ai_addrlen);
        while (result != 0 && errno == EINTR);
        if (result == 0) {
            connected->handle = attempt.release();
            return ConnectStatus::ok;
        }
        if (errno == ECONNREFUSED)
            status = ConnectStatus::refused;
    }
    // socket_error only when no resolved address produced a socket at all.
    return any_socket ? status : ConnectStatus::socket_error;
}

bool net_send_all(Socket socket, const void *data, size_t size) {
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        // A vanished peer must fail the send, not kill the host process.
        ssize_t sent = send(fd_of(socket), at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // A send of 0 bytes is taken as failure as well, so the loop cannot spin without progress.
        if (sent <= 0)
            return false;
        at += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

long net_receive(Socket socket, void *buffer, size_t size) {
    for (;;) {
        ssize_t received = recv(fd_of(socket), buffer, size, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // A result of 0 means the peer closed and is passed through as 0.
        return received < 0 ? -1 : static_cast<long>(received);
    }
}

void net_close(Socket *socket) {
    if (net_valid(*socket))
        close(fd_of(*socket));
    // The handle becomes -1 in every case, so net_valid is false afterwards and a second net_close
    // closes nothing.
    socket->handle = -1;
}

bool net_listen_loopback(uint16_t port, Socket *listener, uint16_t *bound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return false;
    int on = 1;
    // Lets the port be bound again while earlier connections on it linger; a failure here is
    // ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // getsockname reads back the port actually bound, which is what the caller learns when it
    // asked for port 0.
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close(fd);
        return false;
    }
    listener->handle = fd;
    *bound = ntohs(address.sin_port);
    return true;
}

bool net_accept(Socket listener, Socket *accepted) {
    int fd;
    do
        fd = accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    accepted->handle = fd;
    return true;
}

int net_wait_readable(const Socket *sockets, size_t count, bool *readable, int timeout_ms) {
    std::vector<pollfd> polled(count);
    for (size_t i = 0; i < count; ++i) {
        polled[i].fd = fd_of(sockets[i]);
        polled[i].events = POLLIN;
        polled[i].revents = 0;
    }
    int ready = poll(polled.data(), polled.size(), timeout_ms);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    for (size_t i = 0; i < count; ++i)
        readable[i] = (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return ready;
}

const char *net_last_error_text() {
    // Reads errno as it is now, so it must be called before another call can change errno.
    return strerror(errno);
}

}  // namespace standins
