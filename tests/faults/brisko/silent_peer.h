// A peer on a loopback port that accepts every connection, keeps whatever
// arrives and never answers.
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

}  // namespace faults

#endif
