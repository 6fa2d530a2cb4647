#include "submitter/handover.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/thread.h"
#include "submitter/supervisor.h"

namespace {

using brisko::BriskoState;
using brisko::WorkerPhase;

// A claim: whether the worker was taken, and how it must be stopped.
std::string claim_text(const brisko::Claim &claim) {
    if (!claim.taken)
        return "none";
    return claim.how == platform::StopHow::ask ? "ask" : "force";
}

const uint32_t kLimitMs = brisko::kInactivityLimitMs;

// The supervisor may claim a worker only in one of its two windows and only
// once it has been idle for longer than the limit; the claim says how to
// stop it; a claimed worker never goes on; a window opened after the
// supervisor looked makes its claim fail; an old worker can never take its
// successor's window for its own.
TEST(StopWindows, OnlyAnIdleWorkerInAWindowCanBeClaimed) {
    std::unique_ptr<BriskoState> state(new BriskoState);
    const uint32_t start = 1000000;
    const uint32_t late = start + kLimitMs + 1;
    state->last_activity_ms.store(start);
    EXPECT_EQ("none", claim_text(brisko::claim_for_stop(*state, late))) << "busy from the start";

    const struct {
        WorkerPhase phase;
        const char *how;
    } windows[] = {{WorkerPhase::waiting_for_input, "ask"}, {WorkerPhase::sending, "force"}};
    for (const auto &w : windows) {
        unsigned window = brisko::enter_window(*state, w.phase);
        EXPECT_EQ("none", claim_text(brisko::claim_for_stop(*state, late - 1))) << "exactly at the limit";
        EXPECT_TRUE(brisko::leave_window(*state, window)) << "not claimed: goes on";
        EXPECT_EQ("none", claim_text(brisko::claim_for_stop(*state, late))) << "busy again";
        window = brisko::enter_window(*state, w.phase);
        EXPECT_EQ(w.how, claim_text(brisko::claim_for_stop(*state, late)));
        EXPECT_EQ("none", claim_text(brisko::claim_for_stop(*state, late))) << "claimed once";
        EXPECT_FALSE(brisko::leave_window(*state, window)) << "claimed: never goes on";
        brisko::pass_turn(*state, state->turn.load() + 1);
        EXPECT_EQ("none", claim_text(brisko::claim_for_stop(*state, late))) << "the replacement starts busy";
    }

    // The worker stamps the time, then opens its send window: whichever
    // order the supervisor sees them in, a fresh send is not cut off.
    const unsigned waiting = brisko::enter_window(*state, WorkerPhase::waiting_for_input);
    EXPECT_TRUE(brisko::leave_window(*state, waiting));
    state->last_activity_ms.store(late);
    const unsigned sending = brisko::enter_window(*state, WorkerPhase::sending);
    EXPECT_EQ("none", claim_text(brisko::claim_for_stop(*state, late + 1)));
    EXPECT_FALSE(brisko::leave_window(*state, waiting)) << "a stale window is not the current one";
    EXPECT_EQ("force", claim_text(brisko::claim_for_stop(*state, late + kLimitMs + 1))) << "hung";
    EXPECT_FALSE(brisko::leave_window(*state, sending));
}

// The decision on the tick count alone: only the time since the last stamp
// counts, wherever the count stands and across its wrap; a reading taken
// before the worker's latest stamp (the clock read, then the worker
// stamped) is no time at all, not 49 days.
TEST(StopWindows, TheLimitIsMeasuredOnTheTickCount) {
    const struct {
        const char *what;
        uint32_t stamp;
        uint32_t now;
        bool idle;
    } cases[] = {
        {"just started", 5000, 5000, false},
        {"exactly the limit", 5000, 5000 + kLimitMs, false},
        {"one millisecond more", 5000, 5000 + kLimitMs + 1, true},
        {"an hour on", 5000, 5000 + 3600000u, true},
        {"stamped just before the wrap, at the limit after it", 0xFFFFFF00u, 0xFFFFFF00u + kLimitMs, false},
        {"stamped just before the wrap, over the limit after it", 0xFFFFFF00u, 0xFFFFFF00u + kLimitMs + 1, true},
        {"stamped at the top of the count", 0xFFFFFFFFu, kLimitMs, true},
        {"read a moment before the worker's stamp", 5000, 4999, false},
        {"read before a stamp just past the wrap", 10, 0xFFFFFFF0u, false},
        {"read an hour before the stamp", 3600000u + 5000, 5000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(brisko::idle_too_long(c.stamp, c.now), c.idle);
        std::unique_ptr<BriskoState> state(new BriskoState);
        state->last_activity_ms.store(c.stamp);
        const unsigned window = brisko::enter_window(*state, WorkerPhase::waiting_for_input);
        EXPECT_EQ(c.idle ? "ask" : "none", claim_text(brisko::claim_for_stop(*state, c.now)));
        EXPECT_EQ(!c.idle, brisko::leave_window(*state, window));
    }
}

}  // namespace
