// Stopping threads against the real system: a stop in a window ends the
// thread; a thread that is not gone within the wait is reported, not
// taken for stopped.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/clock.h"
#include "platform/syserror.h"

namespace {

// Shared between the test and its thread: in_window tells the test the thread has opened its
// StopWindow, and never is a signal nothing sets, so the wait can end only by a stop.
struct Waiter {
    platform::Signal never;
    std::atomic<bool> in_window{false};
};

void wait_in_window(void *raw) {
    Waiter *waiter = static_cast<Waiter *>(raw);
    platform::StopWindow window;
    waiter->in_window.store(true);
    // The wait is repeated if it ever returns, so the entry is left only by a stop.
    for (;;)
        platform::wait_stoppable(waiter->never);
}

TEST(ThreadStop, AThreadWaitingInAWindowIsGoneWhenTheStopReturns) {
    for (platform::StopHow how : {platform::StopHow::ask, platform::StopHow::force}) {
        SCOPED_TRACE(how == platform::StopHow::ask ? "asked" : "forced");
        Waiter waiter;
        platform::ThreadHandle thread;
        ASSERT_TRUE(platform::thread_start(wait_in_window, &waiter, &thread));
        // The stop is issued only once the thread stands in its window, as thread_stop requires.
        while (!waiter.in_window.load())
            platform::pause_ms(1);
        // A generous wait, so gone is expected with either way of stopping, and the end mark must
        // then be set.
        EXPECT_EQ(platform::thread_stop(thread, how, 60000), platform::StopResult::gone);
        EXPECT_TRUE(platform::thread_ended(thread));
        platform::thread_release(thread);
    }
}

struct Runner {
    std::atomic<bool> started{false};
    std::atomic<bool> may_end{false};
};

// Never opens a window: no stop can strike it.
void run_until_told(void *raw) {
    Runner *runner = static_cast<Runner *>(raw);
    runner->started.store(true);
    while (!runner->may_end.load())
        platform::pause_ms(1);
}

TEST(ThreadStop, AThreadStillThereAfterTheWaitIsAFailureWithAReason) {
    Runner runner;
    platform::ThreadHandle thread;
    ASSERT_TRUE(platform::thread_start(run_until_told, &runner, &thread));
    while (!runner.started.load())
        platform::pause_ms(1);
    // With no window open, neither an ask nor a cancellation can reach the thread, so 50 ms pass
    // and not_gone is expected, with the last error code set to the timeout.
    EXPECT_EQ(platform::thread_stop(thread, platform::StopHow::ask, 50), platform::StopResult::not_gone);
    const std::string reason = platform::system_error_text(platform::last_error_code());
    // The reason must be one the system can put into words.
    EXPECT_EQ(reason.find("Unknown error"), std::string::npos) << reason;
    EXPECT_FALSE(platform::thread_ended(thread));
    // The thread is let go and its end awaited before the handle is released.
    runner.may_end.store(true);
    while (!platform::thread_ended(thread))
        platform::pause_ms(1);
    platform::thread_release(thread);
}

}  // namespace
