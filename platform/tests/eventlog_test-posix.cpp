// The event log on POSIX against a syslog daemon that stalls: a socket in
// the place of /dev/log that never reads. Entries must be dropped and
// counted once its queue is full, never waited on.
#include "platform/eventlog-posix.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

class StalledLog {
public:
    explicit StalledLog(int type) {
        char folder[] = "/tmp/brisko-eventlog-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        folder_ = folder;
        path_ = folder_ + "/log";
        fd_ = socket(AF_UNIX, type, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            (type == SOCK_STREAM && listen(fd_, 1) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~StalledLog() {
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    bool ready() const { return fd_ >= 0; }
    const char *path() const { return path_.c_str(); }

private:
    std::string folder_, path_;
    int fd_ = -1;
};

// Writes entries until one is dropped; how many went out before it. Run on
// a thread of its own, so that a write that waits fails the case within a
// limit instead of holding up the suite.
bool writes_until_dropped(const char *path, unsigned *written) {
    auto done = std::async(std::launch::async, [path, written] {
        const std::string text(1000, 'x');
        for (*written = 0; *written < 100000; ++*written) {
            if (!platform::eventlog_write_to(path, "Brisko.exe", platform::EventLogType::warning, text.c_str()))
                return true;
        }
        return false;
    });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a write to the stalled log waited for it (" << *written << " written before)";
        std::quick_exit(1);  // the waiting thread cannot be joined
    }
    return done.get();
}

TEST(EventLog, AStalledLogDropsAndCountsEntriesWithoutWaiting) {
    const struct {
        const char *what;
        int type;
    } cases[] = {
        {"a datagram socket whose queue is full", SOCK_DGRAM},
        {"a stream socket whose daemon never accepts", SOCK_STREAM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StalledLog log(c.type);
        ASSERT_TRUE(log.ready());
        const unsigned before = platform::eventlog_dropped();
        unsigned written = 0;
        EXPECT_TRUE(writes_until_dropped(log.path(), &written)) << "never dropped";
        EXPECT_EQ(platform::eventlog_dropped(), before + 1);
    }
}

TEST(EventLog, NoLogAtAllDropsEntriesUncounted) {
    const unsigned before = platform::eventlog_dropped();
    EXPECT_FALSE(
        platform::eventlog_write_to("/nonexistent/log", "Brisko.exe", platform::EventLogType::information, "text"));
    EXPECT_EQ(platform::eventlog_dropped(), before);
}

}  // namespace
