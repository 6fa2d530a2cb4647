// A writer for the event log's detached entries that records what the
// writer thread hands to the system and, while held, keeps it inside its
// call, as a stalled event log service would.
#ifndef PLATFORM_TESTS_HELD_EVENTLOG_WIN32_H
#define PLATFORM_TESTS_HELD_EVENTLOG_WIN32_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/eventlog-win32.h"

namespace heldlog {

struct Written {
    std::string source;
    platform::EventLogType type;
    std::string text;
};

// The writer thread's system: records every entry and, while held, keeps
// the writer inside the call until the test lets it go.
class HeldLog {
public:
    HeldLog() {
        current_ = this;
        platform::g_eventlog_writer_call = &HeldLog::write;
    }
    ~HeldLog() {
        release();
        // The writer may still hold an entry of this test: let it finish
        // before the calls go back to the system.
        wait_idle();
        platform::g_eventlog_writer_call = platform::eventlog_write;
        current_ = nullptr;
    }

    void hold() {
        std::lock_guard<std::mutex> guard(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex_);
        held_ = false;
        changed_.notify_all();
    }

    // Waits until `count` entries have reached the writer's call; false
    // after 20 seconds.
    bool wait_for_entries(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return written_.size() >= count; });
    }
    bool wait_idle() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return inside_ == 0; });
    }

    std::vector<Written> written() {
        std::lock_guard<std::mutex> guard(mutex_);
        return written_;
    }

private:
    static bool write(const char *source, platform::EventLogType type, const char *text) {
        return current_->record(source, type, text);
    }
    bool record(const char *source, platform::EventLogType type, const char *text) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_;
        written_.push_back(Written{source, type, text});
        changed_.notify_all();
        // The limit only keeps a failed test from hanging: it says so.
        const bool let_go = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return !held_; });
        EXPECT_TRUE(let_go) << "the writer was held for 60 seconds";
        --inside_;
        changed_.notify_all();
        return true;
    }

    static inline HeldLog *current_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int inside_ = 0;
    std::vector<Written> written_;
};

const char kSource[] = "kestrow.dll";
const char kOwner[] = "Kestrow";

inline bool write_detached(const std::string &text, platform::EventLogType type = platform::EventLogType::information) {
    return platform::eventlog_write_detached(kSource, type, text.c_str(), kOwner);
}

inline std::vector<std::string> texts_of(const std::vector<Written> &written) {
    std::vector<std::string> texts;
    for (const Written &entry : written)
        texts.push_back(entry.text);
    return texts;
}

}  // namespace heldlog

#endif
