#include "submitter/watchdog.h"

#include <string.h>

#include "platform/console.h"
#include "platform/guard.h"
#include "shared/event_reporter.h"
#include "submitter/brisko_state.h"
#include "submitter/send_ledger.h"

namespace brisko {

namespace {

const unsigned kGuardedBits = 2;
const unsigned kGuardedMask = (1u << kGuardedBits) - 1;

}  // namespace

void guard(Watch &watch, Guarded what) {
    const unsigned next = ((watch.word.load() >> kGuardedBits) + 1) << kGuardedBits | static_cast<unsigned>(what);
    watch.word.store(next);
}

Guarded guarded_by(unsigned word) {
    return static_cast<Guarded>(word & kGuardedMask);
}

bool guard_overdue(GuardCount &count, unsigned word, uint64_t elapsed_ms) {
    if (word != count.word || guarded_by(word) == Guarded::nothing) {
        count.word = word;
        count.counted_ms = 0;
        return false;
    }
    count.counted_ms += elapsed_ms;
    return count.counted_ms > kGuardLimitMs;
}

const char *hung_text(Guarded what) {
    switch (what) {
    case Guarded::restart:
        return "Brisko is ending: restarting the processing thread did not finish within 60 seconds. "
               "A send stopped by force may have left a lock of the system taken.";
    case Guarded::handover:
        return "Brisko is ending: the replacement processing thread did not begin within 60 seconds. "
               "A send stopped by force may have left a lock of the system taken.";
    case Guarded::ending:
    case Guarded::nothing:
        break;
    }
    return "Brisko is ending: its last steps after the end of input did not finish within 60 seconds. "
           "A send stopped by force may have left a lock of the system taken.";
}

namespace {

void write_line(const char *text) {
    platform::write_stderr(text, strlen(text));
    platform::write_stderr("\n", 1);
}

// The end of a hung program: its line and the list of what was not sent,
// both from fixed buffers; the event-log entry if the last-words thread
// can still make it; then the process ends without any clean-up.
[[noreturn]] void end_hung_program(BriskoState &state, Guarded what) {
    write_line(hung_text(what));
    // A send still under way is given up with the program.
    note_forced_out(state.ledger);
    char summary[kLedgerLineSize];
    const size_t size = unsent_summary(state.ledger, summary);
    platform::write_stderr(summary, size);
    state.watch.overdue.store(static_cast<unsigned>(what));
    for (unsigned waited = 0; waited < kLastWordsWaitMs && !state.watch.reported.load(); waited += kLastWordsPollMs)
        platform::guard_pause_ms(kLastWordsPollMs);
    platform::end_process_now(1);
}

}  // namespace

bool wait_for_guard_threads(const Watch &watch, uint64_t (*clock_ms)(), void (*pause_ms)(unsigned)) {
    const uint64_t began = clock_ms();
    while (watch.started.load() < kGuardThreads) {
        if (clock_ms() - began >= kGuardStartLimitMs)
            return false;
        pause_ms(kGuardStartPollMs);
    }
    return true;
}

void watchdog_entry(void *) {
    BriskoState &state = brisko_state();
    GuardCount count;
    uint64_t last = platform::guard_clock_ms();
    state.watch.started.fetch_add(1);
    for (;;) {
        const bool armed = guarded_by(state.watch.word.load()) != Guarded::nothing;
        platform::guard_pause_ms(armed ? kGuardPollMs : kGuardIdleMs);
        const uint64_t now = platform::guard_clock_ms();
        const unsigned word = state.watch.word.load();
        if (guard_overdue(count, word, now - last))
            end_hung_program(state, guarded_by(word));
        last = now;
    }
}

void last_words_entry(void *) {
    BriskoState &state = brisko_state();
    state.watch.started.fetch_add(1);
    while (state.watch.overdue.load() == 0)
        platform::guard_pause_ms(kGuardIdleMs);
    report_event(kSubmitterEventSource, EventType::warning,
                 hung_text(static_cast<Guarded>(state.watch.overdue.load())));
    state.watch.reported.store(true);
}

}  // namespace brisko
