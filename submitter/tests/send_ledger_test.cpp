#include "submitter/send_ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "submitter/watchdog.h"

namespace brisko {

namespace {

std::string forced_out(const SendLedger &ledger) {
    char line[kLedgerLineSize];
    return std::string(line, forced_out_line(ledger, line));
}

std::string summary(const SendLedger &ledger) {
    char line[kLedgerLineSize];
    return std::string(line, unsent_summary(ledger, line));
}

// Sends `results.size()` messages with those results.
void send_all(SendLedger &ledger, const std::vector<int> &results) {
    for (int result : results)
        end_send(ledger, begin_send(ledger, "text"), result);
}

TEST(SendLedger, TheStatusAndTheLastLineTellWhichMessagesWereNotSent) {
    const struct {
        const char *what;
        std::vector<int> results;
        int status;
        std::string summary;
    } cases[] = {
        {"nothing sent", {}, 0, ""},
        {"all sent", {0, 0, 0}, 0, ""},
        {"a refusal among them", {0, -1004, 0, 7}, 2, "Messages not sent: 2 of 4, numbers 2, 4.\n"},
        {"every one refused", {-1004}, 2, "Messages not sent: 1 of 1, numbers 1.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SendLedger ledger;
        send_all(ledger, c.results);
        EXPECT_EQ(exit_status(ledger, 0), c.status);
        EXPECT_EQ(exit_status(ledger, 1), 1) << "a failure stays a failure";
        EXPECT_EQ(summary(ledger), c.summary);
    }
}

TEST(SendLedger, TheLastLineNamesTheFirstTwentyAndCountsTheRest) {
    SendLedger ledger;
    std::vector<int> results(30, 0);
    for (size_t i = 0; i < results.size(); ++i)
        results[i] = i % 3 == 0 ? 0 : -1;  // 2, 3, 5, 6, ... not sent: 20 of 30
    results.push_back(-1);                 // and two more
    results.push_back(-1);
    send_all(ledger, results);
    EXPECT_EQ(summary(ledger),
              "Messages not sent: 22 of 32, numbers 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 23, 24, 26, "
              "27, 29, 30 and 2 more.\n");
}

// A worker stopped inside its send: the message counts as not sent and
// its line names it; stopped after the send had returned, it counts by
// its result.
TEST(SendLedger, AForcedOutSendIsNamedByItsNumberAndTheStartOfItsText) {
    const struct {
        const char *what;
        const char *text;
        bool returned;
        bool counted;
        std::string line;
    } cases[] = {
        {"a short text", "Backup finished", false, true,
         "Message 2 was not sent: no answer within 300 seconds, its send was stopped (evtm_text \"Backup "
         "finished\").\n"},
        {"a long text, cut", "0123456789012345678901234567890123456789 and more", false, true,
         "Message 2 was not sent: no answer within 300 seconds, its send was stopped (evtm_text "
         "\"0123456789012345678901234567890123456789...\").\n"},
        {"exactly forty characters", "0123456789012345678901234567890123456789", false, true,
         "Message 2 was not sent: no answer within 300 seconds, its send was stopped (evtm_text "
         "\"0123456789012345678901234567890123456789\").\n"},
        {"control characters", "tab\there\x1b[2J", false, true,
         "Message 2 was not sent: no answer within 300 seconds, its send was stopped (evtm_text "
         "\"tab?here?[2J\").\n"},
        {"no text", nullptr, false, true,
         "Message 2 was not sent: no answer within 300 seconds, its send was stopped (evtm_text \"\").\n"},
        {"the send had returned", "late answer", true, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SendLedger ledger;
        send_all(ledger, {0});
        const unsigned number = begin_send(ledger, c.text);
        if (c.returned)
            end_send(ledger, number, 0);
        EXPECT_EQ(note_forced_out(ledger), c.counted);
        if (c.counted) {
            EXPECT_EQ(forced_out(ledger), c.line);
        }
        EXPECT_EQ(exit_status(ledger, 0), c.counted ? 2 : 0);
        EXPECT_FALSE(note_forced_out(ledger)) << "a message is counted once";
    }
}

// The supervisor (or the guard) and a worker that was not gone after its
// stop may both settle the same send, in either order: it is counted once,
// the way the first one said.
TEST(SendLedger, ASendSettledByItsStopAndByItsLateReturnIsCountedOnce) {
    const struct {
        const char *what;
        bool stop_first;
        int result;
        bool forced_line;
    } cases[] = {
        {"stopped, then refused", true, -1004, true},
        {"stopped, then handed over", true, 0, true},
        {"refused, then the stop comes too late", false, -1004, false},
        {"handed over, then the stop comes too late", false, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SendLedger ledger;
        const unsigned number = begin_send(ledger, "text");
        if (c.stop_first) {
            EXPECT_TRUE(note_forced_out(ledger));
            end_send(ledger, number, c.result);
        } else {
            end_send(ledger, number, c.result);
            EXPECT_FALSE(note_forced_out(ledger));
        }
        const bool unsent = c.stop_first || c.result != 0;
        EXPECT_EQ(summary(ledger), unsent ? "Messages not sent: 1 of 1, numbers 1.\n" : "");
        EXPECT_EQ(exit_status(ledger, 0), unsent ? 2 : 0);
    }
}

// Field lines and then the end of the input: the message is not sent, and
// it counts as not sent under the number it would have had.
TEST(SendLedger, AMessageThatTheInputEndedInsideIsNumberedAndCountedAsNotSent) {
    SendLedger ledger;
    send_all(ledger, {0, 0});
    const unsigned number = note_unfinished(ledger);
    EXPECT_EQ(number, 3u);
    char line[kLedgerLineSize];
    EXPECT_EQ(std::string(line, unfinished_line(number, line)),
              "The input ended inside message 3: it was not sent (no empty line ended it).\n");
    EXPECT_FALSE(note_forced_out(ledger)) << "it had no send to stop";
    EXPECT_EQ(summary(ledger), "Messages not sent: 1 of 3, numbers 3.\n");
    EXPECT_EQ(exit_status(ledger, 0), 2);
}

TEST(SendLedger, OnlyTheFirstToComeToTheLastLineWritesIt) {
    SendLedger ledger;
    EXPECT_TRUE(claim_summary(ledger));
    EXPECT_FALSE(claim_summary(ledger));
}

// The watchdog's count, fed the time that passed between its looks.
TEST(Watchdog, AnArmedGuardEndsTheProgramOnlyAfterItsLimitWithoutADisarm) {
    Watch watch;
    GuardCount count;
    auto look = [&](uint64_t elapsed_ms) { return guard_overdue(count, watch.word.load(), elapsed_ms); };
    EXPECT_FALSE(look(10 * kGuardLimitMs)) << "nothing armed";
    guard(watch, Guarded::restart);
    EXPECT_FALSE(look(10 * kGuardLimitMs)) << "the arm was made within that time: it starts from nothing";
    EXPECT_FALSE(look(kGuardLimitMs));
    EXPECT_TRUE(look(1));
    guard(watch, Guarded::nothing);
    EXPECT_FALSE(look(10 * kGuardLimitMs));
    guard(watch, Guarded::handover);
    EXPECT_FALSE(look(0));
    EXPECT_FALSE(look(kGuardLimitMs - 1));
    guard(watch, Guarded::handover);  // armed again: a new arm starts over
    EXPECT_FALSE(look(kGuardLimitMs));
    EXPECT_FALSE(look(kGuardLimitMs));
    EXPECT_TRUE(look(1));
    EXPECT_EQ(guarded_by(watch.word.load()), Guarded::handover);
}

// The start's wait for the guard's threads, on a clock that each pause
// moves on by its length; `arrivals` marks the pauses after which one of
// the threads has started.
struct StartCase {
    const char *what;
    std::vector<uint64_t> arrivals;  // pause counts
    bool started;
    uint64_t waited_ms;  // the clock's time when the wait gave its answer
};

Watch *start_watch = nullptr;
std::vector<uint64_t> start_arrivals;
uint64_t start_now_ms = 0;
uint64_t start_pauses = 0;

uint64_t start_clock() {
    return start_now_ms;
}

void start_pause(unsigned milliseconds) {
    start_now_ms += milliseconds;
    ++start_pauses;
    for (uint64_t at : start_arrivals)
        if (at == start_pauses)
            start_watch->started.fetch_add(1);
}

TEST(Watchdog, TheStartWaitsForEveryGuardThreadWithinItsLimit) {
    static_assert(kGuardThreads == 3, "the cases start the watchdog and its two last-words threads");
    const StartCase cases[] = {
        {"all running already", {0, 0, 0}, true, 0},
        {"one after 3 pauses, the others after 40 and 41", {3, 40, 41}, true, 41 * kGuardStartPollMs},
        {"only two ever", {0, 0}, false, kGuardStartLimitMs},
        {"none", {}, false, kGuardStartLimitMs},
        {"the last just before the limit",
         {0, 0, kGuardStartLimitMs / kGuardStartPollMs - 1},
         true,
         kGuardStartLimitMs - kGuardStartPollMs},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.what);
        Watch watch;
        start_watch = &watch;
        start_arrivals.clear();
        for (uint64_t at : c.arrivals) {
            if (at == 0)
                watch.started.fetch_add(1);
            else
                start_arrivals.push_back(at);
        }
        start_now_ms = 1000;  // any origin
        start_pauses = 0;
        EXPECT_EQ(wait_for_guard_threads(watch, start_clock, start_pause), c.started);
        EXPECT_EQ(start_now_ms - 1000, c.waited_ms);
    }
}

}  // namespace

}  // namespace brisko
