// Loopback peers that misbehave: one that accepts every connection, keeps
// whatever arrives and never answers; one that never accepts at all.
#ifndef TESTS_FAULTS_BRISKO_SILENT_PEER_H
#define TESTS_FAULTS_BRISKO_SILENT_PEER_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace faults {

class SilentPeer {
public:
    SilentPeer() = default;
    ~SilentPeer();
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;

    // Listens on 127.0.0.1 at an ephemeral port; false on failure.
    bool start();
    int port() const { return port_; }
    // Everything received so far, one text per connection, in order of accepting.
    std::vector<std::string> received();

private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread server_;
    std::mutex lock_;
    std::vector<std::string> received_;
};

// A loopback listener whose queue of connections waiting to be accepted is
// full: the kernel drops further connection requests, so a connect to it
// waits (minutes of retries) instead of failing.
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener &) = delete;
    FullBacklogListener &operator=(const FullBacklogListener &) = delete;
    // 0 when the listener could not be made or its queue did not fill.
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

}  // namespace faults

#endif
