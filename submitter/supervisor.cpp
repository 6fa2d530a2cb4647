#include "submitter/supervisor.h"

#include "shared/text.h"

namespace brisko {

namespace {

enum class RestartOutcome { done, failed };

// The replacement starts before the old worker is stopped; the input is
// handed over and the activity time reset only once both have succeeded.
RestartOutcome restart_worker(SupervisorSystem &system, platform::ThreadHandle *current, unsigned *generation) {
    system.notify(EventType::information, "Restarting processing thread.\n");

    platform::ThreadHandle replacement;
    if (!system.start_worker(*generation + 1, &replacement)) {
        system.notify(EventType::warning, "Replacement thread could not be started\n");
        return RestartOutcome::failed;
    }
    std::string error_text;
    if (!system.stop_worker(*current, &error_text)) {
        system.notify(EventType::warning,
               text::format("Error stopping thread, the error is \"%s\"\n", error_text.c_str()));
        return RestartOutcome::failed;
    }
    *generation += 1;
    system.pass_input(*generation);
    system.release_worker(*current);
    *current = replacement;
    system.set_last_activity(system.now());
    return RestartOutcome::done;
}

bool idle_too_long(SupervisorSystem &system) {
    return system.now() > system.last_activity() + kInactivityLimitSeconds;
}

}  // namespace

int run_supervisor(SupervisorSystem &system) {
    unsigned generation = 1;
    platform::ThreadHandle worker;
    if (!system.start_worker(generation, &worker)) {
        system.write_stdout("Could not create thread\n");
        return 1;
    }
    system.set_last_activity(system.now());

    bool ended = false;
    for (;;) {
        if (system.worker_ended(worker)) {
            ended = true;
        } else if (!ended && idle_too_long(system) && system.claim_worker(system.now())) {
            if (restart_worker(system, &worker, &generation) == RestartOutcome::failed)
                return 1;
        }
        system.pause(kPollPeriodMs);
        if (ended) {
            system.release_worker(worker);
            return 0;
        }
    }
}

}  // namespace brisko
