#include "submitter/supervisor.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace brisko {

namespace {

// A scripted world: the clock moves only when the supervisor pauses, and
// every call is written into a journal.

const uint32_t kSecond = 1000;

class FakeSystem : public SupervisorSystem {
public:
    explicit FakeSystem(uint32_t start = 1000000 * kSecond) : start(start), clock(start) {}
    const uint32_t start;
    uint32_t clock;  // the tick count
    uint32_t activity = 0;
    unsigned refuse_start_of = 0;  // generation whose start fails
    bool refuse_stop = false;
    uint32_t stop_takes = 0;  // ticks that pass while a worker is being stopped
    // Decides, per poll, whether a worker generation has ended.
    std::function<bool(unsigned generation, uint32_t now)> ended = [](unsigned, uint32_t) { return false; };
    // Until this many seconds from the start the worker is busy with a
    // message: it cannot be claimed.
    uint32_t busy_until = 0;
    // How a claimed worker is to be stopped: where it was claimed.
    platform::StopHow claimed_how = platform::StopHow::ask;
    unsigned polls = 0;
    unsigned max_polls = 10000;
    std::vector<std::string> journal;
    std::string out, err;
    std::vector<std::pair<EventType, std::string>> events;

    bool start_worker(unsigned generation, platform::ThreadHandle *thread) override {
        journal.push_back("start " + std::to_string(generation));
        if (generation == refuse_start_of)
            return false;
        thread->system = reinterpret_cast<void *>(static_cast<uintptr_t>(generation));
        return true;
    }
    bool worker_ended(platform::ThreadHandle thread) override {
        if (++polls > max_polls)
            ADD_FAILURE() << "the supervisor never ended";
        unsigned generation = static_cast<unsigned>(reinterpret_cast<uintptr_t>(thread.system));
        return polls > max_polls || ended(generation, clock);
    }
    bool claim_worker(uint32_t now, platform::StopHow *how) override {
        EXPECT_EQ(now, clock);
        if (!idle_too_long(activity, now))
            return false;
        const bool busy = seconds() < busy_until;
        journal.push_back(busy ? "busy" : "claim");
        *how = claimed_how;
        return !busy;
    }
    bool stop_worker(platform::ThreadHandle thread, platform::StopHow how, std::string *error_text) override {
        journal.push_back("stop " + std::to_string(reinterpret_cast<uintptr_t>(thread.system)) +
                          (how == platform::StopHow::ask ? " ask" : " force"));
        clock += stop_takes;
        if (refuse_stop)
            *error_text = "Access is denied.\r\n";
        return !refuse_stop;
    }
    void release_worker(platform::ThreadHandle thread) override {
        journal.push_back("release " + std::to_string(reinterpret_cast<uintptr_t>(thread.system)));
    }
    void pass_input(unsigned generation) override { journal.push_back("pass " + std::to_string(generation)); }
    uint32_t now_ms() override { return clock; }
    void pause(unsigned milliseconds) override {
        EXPECT_EQ(milliseconds, 1000u);
        journal.push_back("pause");
        clock += kSecond;
    }
    void set_last_activity(uint32_t now) override {
        activity = now;
        journal.push_back("activity " + std::to_string((now - start) / kSecond));
    }
    // Seconds since the start, across the tick count's wrap.
    uint32_t seconds() const { return (clock - start) / kSecond; }
    void write_stdout(const std::string &text) override { out += text; }
    void notify(EventType type, const std::string &text) override {
        err += text + "\n";
        events.push_back({type, text});
    }
    // The guard's arms in order, each with the poll (seconds) it was made at.
    std::vector<std::string> guards;
    void guard(Guarded what) override {
        static const char *const names[] = {"nothing", "restart", "handover", "ending"};
        guards.push_back(std::string(names[static_cast<unsigned>(what)]) + " " + std::to_string(seconds()));
    }
    unsigned forced_out = 0;
    void report_forced_out() override { ++forced_out; }
    bool forced_before() override { return forced_out > 0; }
    // From this many seconds on, a replacement has begun to work.
    uint32_t begins_at = 0;
    bool replacement_has_begun() override { return seconds() >= begins_at; }
    bool unsent = false;  // whether a message was not sent
    int finished_with = -1;
    int finish(int status) override {
        finished_with = status;
        return status == 0 && unsent ? 2 : status;
    }

    size_t count(const std::string &entry) const {
        size_t n = 0;
        for (const std::string &e : journal)
            n += e == entry;
        return n;
    }
};

const std::string kRestartNotice = "Restarting processing thread.\n";

TEST(Supervisor, EndsOnePauseAfterTheWorkerHasEnded) {
    FakeSystem system;
    system.ended = [&system](unsigned, uint32_t) { return system.seconds() >= 2; };
    EXPECT_EQ(run_supervisor(system), 0);
    const std::vector<std::string> expected = {"start 1", "activity 0", "pause", "pause", "pause", "release 1"};
    EXPECT_EQ(system.journal, expected);
    EXPECT_EQ(system.out + system.err, "");
    EXPECT_TRUE(system.events.empty());
}

// The limit is measured on the tick count, whatever value it starts from:
// also across its wrap to zero after 49.7 days.
TEST(Supervisor, RestartsOnlyWhenMoreThanThreeHundredSecondsHavePassed) {
    const struct {
        const char *what;
        uint32_t start;
        platform::StopHow how;
    } cases[] = {
        {"waiting for input", 1000000 * kSecond, platform::StopHow::ask},
        {"hung in the send", 1000000 * kSecond, platform::StopHow::force},
        {"the tick count wraps 150 s in", 0xFFFFFFFFu - 150 * kSecond, platform::StopHow::ask},
        {"the tick count wraps at the limit", 0u - 300 * kSecond, platform::StopHow::ask},
        {"the tick count wraps right after the restart", 0u - 301 * kSecond, platform::StopHow::ask},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem system(c.start);
        system.claimed_how = c.how;
        // The first worker hangs; the second ends at once.
        system.ended = [](unsigned generation, uint32_t) { return generation != 1; };
        EXPECT_EQ(run_supervisor(system), 0);
        // Polls at +0..+300 see no restart; the poll at +301 restarts, and
        // stops the worker as the claim said.
        EXPECT_EQ(system.count("pause"), 303u);
        const std::vector<std::string> restart(system.journal.begin() + 2 + 301, system.journal.end());
        const std::string stop = c.how == platform::StopHow::ask ? "stop 1 ask" : "stop 1 force";
        const std::vector<std::string> expected = {"claim",     "start 2", stop,    "activity 301", "pass 2",
                                                   "release 1", "pause",   "pause", "release 2"};
        EXPECT_EQ(restart, expected);
        EXPECT_EQ(system.err, kRestartNotice + "\n");
        ASSERT_EQ(system.events.size(), 1u);
        EXPECT_EQ(system.events[0].first, EventType::information);
        EXPECT_EQ(system.events[0].second, kRestartNotice);
    }
}

TEST(Supervisor, WorkerActivityPostponesTheRestartAndRestartsRepeat) {
    FakeSystem system;
    // Worker 1 sends at +100; every worker then idles; worker 3 ends.
    system.ended = [&system](unsigned generation, uint32_t now) {
        if (generation == 1 && system.seconds() == 100)
            system.activity = now;
        return generation == 3;
    };
    EXPECT_EQ(run_supervisor(system), 0);
    std::vector<std::string> restarts;
    for (const std::string &e : system.journal) {
        if (e.rfind("activity", 0) == 0)
            restarts.push_back(e);
    }
    const std::vector<std::string> expected = {"activity 0", "activity 401", "activity 702"};
    EXPECT_EQ(restarts, expected);
    EXPECT_EQ(system.err, kRestartNotice + "\n" + kRestartNotice + "\n");
}

// Time that passes while the old worker is being stopped (a slow stop, or
// a clock stepped on as soon as the old thread is gone) counts towards the
// next restart: the activity time goes back to when the restart fell due.
TEST(Supervisor, TimeSpentStoppingAWorkerCountsTowardsTheNextRestart) {
    const struct {
        const char *what;
        uint32_t stop_takes;
        std::vector<std::string> activities;
    } cases[] = {
        {"a stop at once", 0, {"activity 0", "activity 301", "activity 602"}},
        {"a stop that takes 5 s", 5 * kSecond, {"activity 0", "activity 301", "activity 602"}},
        {"the clock stepped on by 301 s during the stop",
         301 * kSecond,
         {"activity 0", "activity 301", "activity 603"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem system;
        system.stop_takes = c.stop_takes;
        system.ended = [](unsigned generation, uint32_t) { return generation == 3; };
        EXPECT_EQ(run_supervisor(system), 0);
        std::vector<std::string> activities;
        for (const std::string &e : system.journal) {
            if (e.rfind("activity", 0) == 0)
                activities.push_back(e);
        }
        EXPECT_EQ(activities, c.activities);
    }
}

// A worker busy with a message is not stopped there: the restart waits for
// the first poll that finds it in a window, and the limit is not moved.
TEST(Supervisor, RestartWaitsUntilTheWorkerCanBeClaimed) {
    FakeSystem system;
    system.busy_until = 305;
    system.ended = [](unsigned generation, uint32_t) { return generation != 1; };
    EXPECT_EQ(run_supervisor(system), 0);
    const std::vector<std::string> from(std::find(system.journal.begin(), system.journal.end(), "busy"),
                                        system.journal.end());
    const std::vector<std::string> expected = {"busy",   "pause",     "busy",  "pause",   "busy",       "pause",
                                               "busy",   "pause",     "claim", "start 2", "stop 1 ask", "activity 305",
                                               "pass 2", "release 1", "pause", "pause",   "release 2"};
    EXPECT_EQ(from, expected);
    EXPECT_EQ(system.err, kRestartNotice + "\n");
}

// Every restart runs under the guard, and so does the end. Once a worker
// has been stopped by force, every replacement begins under the guard too,
// which is disarmed at the first poll that finds it at work.
TEST(Supervisor, GuardsRestartsTheEndAndAfterAForcedStopTheReplacementsStart) {
    const struct {
        const char *what;
        platform::StopHow how;
        uint32_t begins_at;
        std::vector<std::string> guards;
        unsigned forced_out;
    } cases[] = {
        {"an asked stop",
         platform::StopHow::ask,
         0,
         {"restart 301", "nothing 301", "restart 602", "nothing 602", "ending 605"},
         0},
        {"a forced stop, the replacement begins at once",
         platform::StopHow::force,
         0,
         {"restart 301", "handover 301", "nothing 302", "restart 602", "handover 602", "nothing 603", "ending 605"},
         2},
        {"a forced stop, the replacement begins 10 s later",
         platform::StopHow::force,
         311,
         {"restart 301", "handover 301", "nothing 311", "restart 602", "handover 602", "nothing 603", "ending 605"},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem system;
        system.claimed_how = c.how;
        system.begins_at = c.begins_at;
        system.ended = [&system](unsigned generation, uint32_t) { return generation == 3 && system.seconds() > 603; };
        EXPECT_EQ(run_supervisor(system), 0);
        EXPECT_EQ(system.guards, c.guards);
        EXPECT_EQ(system.forced_out, c.forced_out);
        EXPECT_EQ(system.finished_with, 0);
    }
}

TEST(Supervisor, AMessageNotSentEndsTheProgramWithStatusTwo) {
    FakeSystem system;
    system.unsent = true;
    system.ended = [&system](unsigned, uint32_t) { return system.seconds() >= 2; };
    EXPECT_EQ(run_supervisor(system), 2);
    EXPECT_EQ(system.finished_with, 0);
}

TEST(Supervisor, FailuresEndTheProcessWithStatusOne) {
    {
        FakeSystem system;
        system.refuse_start_of = 1;
        EXPECT_EQ(run_supervisor(system), 1);
        EXPECT_EQ(system.out, "Could not create thread\n");
        EXPECT_EQ(system.err, "");
        EXPECT_TRUE(system.events.empty());
        EXPECT_EQ(system.journal, std::vector<std::string>{"start 1"});
    }
    {
        FakeSystem system;
        system.refuse_start_of = 2;
        EXPECT_EQ(run_supervisor(system), 1);
        EXPECT_EQ(system.count("stop 1 ask"), 0u) << "the old worker is not stopped when no replacement runs";
        EXPECT_EQ(system.err, kRestartNotice + "\n" + "Replacement thread could not be started\n\n");
        ASSERT_EQ(system.events.size(), 2u);
        EXPECT_EQ(system.events[1].first, EventType::warning);
        EXPECT_EQ(system.events[1].second, "Replacement thread could not be started\n");
        EXPECT_EQ(system.journal.back(), "start 2");
    }
    {
        FakeSystem system;
        system.refuse_stop = true;
        EXPECT_EQ(run_supervisor(system), 1);
        const std::string text = "Error stopping thread, the error is \"Access is denied.\"\n";
        EXPECT_EQ(system.err, kRestartNotice + "\n" + text + "\n");
        ASSERT_EQ(system.events.size(), 2u);
        EXPECT_EQ(system.events[1].first, EventType::warning);
        EXPECT_EQ(system.events[1].second, text);
        EXPECT_EQ(system.count("pass 2"), 0u);
        EXPECT_EQ(system.count("activity 301"), 0u) << "the activity time is reset only after both steps";
        EXPECT_EQ(system.out, "");
        EXPECT_EQ(system.finished_with, 1);
    }
    {
        FakeSystem system;
        system.unsent = true;
        system.refuse_stop = true;
        EXPECT_EQ(run_supervisor(system), 1) << "a failure stays status 1 when a message was not sent as well";
    }
    {
        // A worker claimed inside a send that hangs, and no replacement:
        // the message in that send is counted and named before the end.
        FakeSystem system;
        system.claimed_how = platform::StopHow::force;
        system.refuse_start_of = 2;
        EXPECT_EQ(run_supervisor(system), 1);
        EXPECT_EQ(system.forced_out, 1u);
        EXPECT_EQ(system.count("stop 1 force"), 0u);
        EXPECT_EQ(system.finished_with, 1);
    }
}

}  // namespace

}  // namespace brisko
