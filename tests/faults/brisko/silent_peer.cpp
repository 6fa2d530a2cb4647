/*
 * Provides two loopback servers that misbehave for the fault tests. SilentPeer::start opens a
 * listener and a thread running serve, which polls the listener and every accepted connection,
 * appending whatever each connection sends to its own string in received_ under lock_, so
 * received() can copy it from the test's thread. The destructor sets stopping_ and joins that
 * thread, which closes the connections, then closes the listener. FullBacklogListener listens with
 * a backlog of 0, fills the queue with two non-blocking clients it never accepts, and publishes
 * its port only once the first of them has connected.
 */
#include "tests/faults/brisko/silent_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace faults {

namespace {

// A socket listening on 127.0.0.1 at an ephemeral port: its descriptor, or
// -1; the port in `*port`.
int listen_on_loopback(int backlog, int *port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed sin_port asks the kernel for an ephemeral port; getsockname then writes the
    // chosen one back into the same address.
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(listener, backlog) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

}  // namespace

SilentPeer::~SilentPeer() {
    // serve sees the flag within about 50 ms, since its poll times out at that interval; the join
    // waits for that.
    stopping_ = true;
    if (server_.joinable())
        server_.join();
    if (listener_ >= 0)
        close(listener_);
}

bool SilentPeer::start() {
    listener_ = listen_on_loopback(64, &port_);
    if (listener_ < 0)
        return false;
    server_ = std::thread([this] { serve(); });
    return true;
}

std::vector<std::string> SilentPeer::received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

void SilentPeer::serve() {
    // Entry 0 is always the listener; connection_of holds a placeholder at 0 so that its indexes
    // match those of watched.
    std::vector<pollfd> watched = {{listener_, POLLIN, 0}};
    std::vector<size_t> connection_of = {0};  // index into received_, per watched entry
    while (!stopping_) {
        if (poll(watched.data(), watched.size(), 50) <= 0)
            continue;
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            if (i == 0) {
                int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard<std::mutex> hold(lock_);
                    watched.push_back({fd, POLLIN, 0});
                    connection_of.push_back(received_.size());
                    received_.emplace_back();
                }
                continue;
            }
            char chunk[4096];
            ssize_t got = read(watched[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                std::lock_guard<std::mutex> hold(lock_);
                received_[connection_of[i]].append(chunk, static_cast<size_t>(got));
            } else {
                // got is 0 on an orderly close and negative on an error; both close the
                // connection, whose text stays in received_.
                close(watched[i].fd);  // the other side has gone
                watched[i].fd = -1;    // poll passes over it from now on
            }
        }
    }
    for (size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].fd >= 0)
            close(watched[i].fd);
    }
}

FullBacklogListener::FullBacklogListener() {
    int port = 0;
    listener_ = listen_on_loopback(0, &port);
    if (listener_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Fill the queue: connections that complete but are never accepted.
    for (int i = 0; i < 2; ++i) {
        int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (client < 0)
            return;
        clients_.push_back(client);
        connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    // The queue is full once the first has completed (with a backlog of 0
    // the kernel queues one connection); the next ones are never answered.
    pollfd first = {clients_[0], POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // Waits up to 30 s for the first client to connect; on a timeout or a nonzero SO_ERROR (say,
    // refused), port_ stays 0.
    if (poll(&first, 1, 30000) != 1 || getsockopt(clients_[0], SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return;
    port_ = port;
}

FullBacklogListener::~FullBacklogListener() {
    for (int client : clients_)
        close(client);
    if (listener_ >= 0)
        close(listener_);
}

}  // namespace faults
