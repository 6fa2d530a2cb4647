#include "submitter/watchdog.h"

#include <stdint.h>
#include <string.h>

#include "platform/guard.h"
#include "shared/event_reporter.h"
#include "submitter/brisko_state.h"
#include "submitter/outside.h"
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

const char *abrupt_end_text(AbruptEnd why) {
    switch (why) {
    case AbruptEnd::out_of_memory:
        return "Brisko is ending: it ran out of memory.";
    case AbruptEnd::output_hung:
        return "Brisko is ending: a write to standard error did not finish within 60 seconds. "
               "Nothing reads what Brisko writes there.";
    case AbruptEnd::restart_hung:
        return "Brisko is ending: restarting the processing thread did not finish within 60 seconds. "
               "A send stopped by force may have left a lock of the system taken.";
    case AbruptEnd::handover_hung:
        return "Brisko is ending: the replacement processing thread did not begin within 60 seconds. "
               "A send stopped by force may have left a lock of the system taken.";
    case AbruptEnd::ending_hung:
        break;
    }
    return "Brisko is ending: its last steps after the end of input did not finish within 60 seconds. "
           "A send stopped by force may have left a lock of the system taken.";
}

namespace {

// A line (with its line feed, `size` bytes) to one output.
void tell(LastWordsTo output, char *line, size_t size) {
    if (output == LastWordsTo::standard_error) {
        outside().write_stderr(line, size);
        return;
    }
    line[size - 1] = '\0';
    outside().write_event(kSubmitterEventSource, EventType::warning, line);
}

}  // namespace

namespace {

// The end itself, made by the watchdog alone: the thread that asked for
// it may be stopped by force meanwhile (a worker that ran out of memory
// inside a stop window), the watchdog never is. It writes nothing itself:
// standard error may be a pipe that nobody reads, and the end must come
// within its bound whatever a write does.
// The wait is measured on the guard's clock, not by counting pauses, which
// a test's fast clock shortens.
[[noreturn]] void finish_abrupt_end(BriskoState &state) {
    const unsigned writers = kGuardThreads - 1;
    const uint64_t began = outside().guard_clock_ms();
    while (state.watch.reported.load() < writers && outside().guard_clock_ms() - began < kLastWordsWaitMs)
        outside().guard_pause_ms(kLastWordsPollMs);
    platform::end_process_now(1);
}

// The first request decides the line, and is marked before anything else,
// so that no worker is claimed from then on (claim_for_stop); a send still
// under way is given up with the program. The lines are ready to be
// written once the summary is claimed.
void request_abrupt_end(BriskoState &state, AbruptEnd why) {
    unsigned none = 0;
    if (!state.watch.overdue.compare_exchange_strong(none, static_cast<unsigned>(why)))
        return;
    note_forced_out(state.ledger);
    state.watch.with_summary.store(claim_summary(state.ledger));
    state.watch.lines_ready.store(true);
    for (platform::Signal &wake : state.watch.wake_last_words)
        wake.raise();
}

}  // namespace

void end_abruptly(AbruptEnd why) {
    BriskoState &state = brisko_state();
    request_abrupt_end(state, why);
    for (;;)
        outside().guard_pause_ms(kGuardIdleMs);
}

void write_stderr_watched(Watch &watch, const char *data, size_t size) {
    watch.writing_under.store(watch.word.load());
    outside().write_stderr(data, size);
    watch.writing_under.store(0);
}

bool ending_abruptly(const Watch &watch) {
    return watch.overdue.load() != 0;
}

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
    uint64_t last = outside().guard_clock_ms();
    state.watch.started.fetch_add(1);
    for (;;) {
        const bool armed = guarded_by(state.watch.word.load()) != Guarded::nothing;
        outside().guard_pause_ms(armed || ending_abruptly(state.watch) ? kGuardPollMs : kGuardIdleMs);
        const uint64_t now = outside().guard_clock_ms();
        const unsigned word = state.watch.word.load();
        if (guard_overdue(count, word, now - last))
            request_abrupt_end(state, state.watch.writing_under.load() == word
                                          ? AbruptEnd::output_hung
                                          : static_cast<AbruptEnd>(guarded_by(word)));
        if (ending_abruptly(state.watch))
            finish_abrupt_end(state);
        last = now;
    }
}

// The lines are read once request_abrupt_end has made them ready.
void last_words_entry(void *output) {
    const LastWordsTo to = static_cast<LastWordsTo>(reinterpret_cast<uintptr_t>(output));
    BriskoState &state = brisko_state();
    state.watch.started.fetch_add(1);
    while (!state.watch.lines_ready.load())
        state.watch.wake_last_words[static_cast<unsigned>(to)].wait();
    char line[kLedgerLineSize];
    const char *text = abrupt_end_text(static_cast<AbruptEnd>(state.watch.overdue.load()));
    const size_t size = strlen(text);
    memcpy(line, text, size);
    line[size] = '\n';
    tell(to, line, size + 1);
    if (state.watch.with_summary.load()) {
        const size_t summary = unsent_summary(state.ledger, line);
        if (summary > 0)
            tell(to, line, summary);
    }
    state.watch.reported.fetch_add(1);
}

}  // namespace brisko
