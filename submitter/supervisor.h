// The main thread's job: start the worker, end the program when it has
// ended, and replace it after too long without a send attempt.
#ifndef SUBMITTER_SUPERVISOR_H
#define SUBMITTER_SUPERVISOR_H

#include <stdint.h>

#include <string>

#include "platform/thread.h"
#include "shared/event_reporter.h"
#include "submitter/watchdog.h"

namespace brisko {

const unsigned kPollPeriodMs = 1000;
const uint32_t kInactivityLimitMs = 300 * 1000;
// How long a forced worker may take to be gone; one still there after it
// ends the program with "Error stopping thread".
const unsigned kStopWaitMs = 10000;

// The one idle test: more than the limit has passed from the tick count
// `last_activity_ms` to `now_ms` (exactly the limit is not more). Both are
// readings of platform::ticks_ms, so the difference is taken unsigned and
// holds across the tick count's wrap. A difference of 2^31 ms (24.8 days)
// or more is a `now_ms` read before the last stamp was taken: no time.
bool idle_too_long(uint32_t last_activity_ms, uint32_t now_ms);

// Everything the supervisor does to the world, so that its decisions can be
// tested with a fake clock and fake threads.
class SupervisorSystem {
public:
    virtual ~SupervisorSystem() = default;
    // Starts worker `generation` (1 for the first); false when refused.
    virtual bool start_worker(unsigned generation, platform::ThreadHandle *thread) = 0;
    virtual bool worker_ended(platform::ThreadHandle thread) = 0;
    // Takes the current worker for a stop if, at tick count `now_ms`, it
    // has been idle for too long and stands where it can be stopped without
    // harm, and says in *how how it must be stopped; false while it is
    // busy with a message or has just begun a send.
    virtual bool claim_worker(uint32_t now_ms, platform::StopHow *how) = 0;
    // Ends a claimed worker and waits until it is gone; false when the
    // system refuses or the worker is not gone in time, with the system's
    // error text for the last error code in *error_text.
    virtual bool stop_worker(platform::ThreadHandle thread, platform::StopHow how, std::string *error_text) = 0;
    // Gives up the supervisor's handle of a worker.
    virtual void release_worker(platform::ThreadHandle thread) = 0;
    // Hands standard input to worker `generation`.
    virtual void pass_input(unsigned generation) = 0;
    // The tick count (platform::ticks_ms).
    virtual uint32_t now_ms() = 0;
    virtual void pause(unsigned milliseconds) = 0;
    virtual void set_last_activity(uint32_t now_ms) = 0;
    virtual void write_stdout(const std::string &text) = 0;
    // A diagnostic: standard error with one further line feed, and the
    // event log with the given type.
    virtual void notify(EventType type, const std::string &text) = 0;
    // Arms the last-resort guard for `what`; Guarded::nothing disarms it.
    virtual void guard(Guarded what) = 0;
    // After a worker was stopped by force, or claimed inside its send and
    // left there: the message whose send it stopped counts as not sent,
    // with a line of its own.
    virtual void report_forced_out() = 0;
    // Whether a worker has been stopped by force (report_forced_out) in
    // this process.
    virtual bool forced_before() = 0;
    // Whether the worker that the input was last passed to has begun to
    // work since.
    virtual bool replacement_has_begun() = 0;
    // The program's last steps: the list of the messages not sent, if any.
    // Returns the status to end with: `status`, or 2 for 0 when a message
    // was not sent.
    virtual int finish(int status) = 0;
};

// Runs until the worker has ended (status 0, or 2 when a message was not
// sent) or a worker cannot be started or stopped (status 1). Returns the
// exit status.
int run_supervisor(SupervisorSystem &system);

}  // namespace brisko

#endif
