#include "submitter/supervisor.h"

#include "shared/text.h"

namespace brisko {

namespace {

enum class RestartOutcome { done, failed };

// The system's text without the line end that Windows puts after it, so
// that the closing quote stays on its line.
std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The replacement starts before the old worker is stopped; the activity
// time is reset and the input handed over only once both have succeeded.
// The time is reset to the time at which the restart fell due, not to a reading
// taken at its end: a clock that moved on while the old worker was being
// stopped (a slow stop, or a test that steps the clock as soon as it sees
// the thread gone) must count towards the next restart, not be swallowed.
// The whole restart runs under the guard: after a forced stop any of its
// steps may meet a lock that the stopped worker left taken.
RestartOutcome restart_worker(SupervisorSystem &system, platform::StopHow how, uint32_t due_at_ms,
                              platform::ThreadHandle *current, unsigned *generation) {
    system.guard(Guarded::restart);
    system.notify(EventType::information, "Restarting processing thread.\n");

    platform::ThreadHandle replacement;
    if (!system.start_worker(*generation + 1, &replacement)) {
        // A worker claimed inside its send stays there, never to go on: its
        // message is given up with the program.
        if (how == platform::StopHow::force)
            system.report_forced_out();
        system.notify(EventType::warning, "Replacement thread could not be started\n");
        return RestartOutcome::failed;
    }
    std::string error_text;
    if (!system.stop_worker(*current, how, &error_text)) {
        // Not gone, or not even stopped: either way its message is given up.
        if (how == platform::StopHow::force)
            system.report_forced_out();
        system.notify(EventType::warning, text::format("Error stopping thread, the error is \"%s\"\n",
                                                       without_line_end(error_text).c_str()));
        return RestartOutcome::failed;
    }
    if (how == platform::StopHow::force)
        system.report_forced_out();
    // Reset before the turn is passed, so that no stamp of the replacement's
    // can be overwritten by this older time.
    system.set_last_activity(due_at_ms);
    *generation += 1;
    system.pass_input(*generation);
    system.release_worker(*current);
    *current = replacement;
    return RestartOutcome::done;
}

}  // namespace

bool idle_too_long(uint32_t last_activity_ms, uint32_t now_ms) {
    const uint32_t elapsed = now_ms - last_activity_ms;
    return elapsed > kInactivityLimitMs && elapsed < 0x80000000u;
}

int run_supervisor(SupervisorSystem &system) {
    unsigned generation = 1;
    platform::ThreadHandle worker;
    if (!system.start_worker(generation, &worker)) {
        system.write_stdout("Could not create thread\n");
        return system.finish(1);
    }
    system.set_last_activity(system.now_ms());

    bool ended = false;
    bool handover_guarded = false;
    for (;;) {
        platform::StopHow how;
        if (system.worker_ended(worker))
            ended = true;
        if (handover_guarded && (ended || system.replacement_has_begun())) {
            system.guard(Guarded::nothing);
            handover_guarded = false;
        }
        if (!ended) {
            const uint32_t now_ms = system.now_ms();
            if (system.claim_worker(now_ms, &how)) {
                if (restart_worker(system, how, now_ms, &worker, &generation) == RestartOutcome::failed)
                    return system.finish(1);
                // Since a first forced stop, each replacement must begin to
                // work under the guard: a lock left taken can hold it up
                // before its first window.
                handover_guarded = system.forced_before();
                system.guard(handover_guarded ? Guarded::handover : Guarded::nothing);
            }
        }
        system.pause(kPollPeriodMs);
        if (ended) {
            system.guard(Guarded::ending);
            system.release_worker(worker);
            return system.finish(0);
        }
    }
}

}  // namespace brisko
