// The last resort against a Brisko that hangs for good. A worker stopped by
// force inside the client library's send may leave anything taken: the
// process heap's lock, the C runtime's, the loader lock, a lock of the
// library's own. Whatever needs it then waits for ever. So the supervisor
// arms a guard before each step that might need one (a restart, the first
// steps of the worker that replaces a forced one, the end of the program)
// and disarms it after; a thread of its own, started before any send, ends
// the process with status 1 and a fixed line when an armed guard has not
// been disarmed within kGuardLimitMs. It needs no heap and no lock, and it
// writes nothing itself: its line and the list of the messages not sent
// are written from fixed buffers by two last-words threads, one for the
// event log and one for standard error, so that neither output can hold up
// the other; it waits for them at most kLastWordsWaitMs by its own clock,
// and the process ends by platform::end_process_now. The same end serves
// memory that ran out (end_abruptly). The watchdog only pauses and looks:
// no wait on a system object with a time limit, which under Wine with the
// restart runs' accelerated clocks returns at once (the program's and the
// Wine server's clocks do not agree on the moment), so that a timed wait
// would spin. The last-words threads wait on a signal without a limit, so
// that they write the moment the lines are ready: a pause of theirs is not
// measured on the watchdog's clock, and one that outlasted its wait for
// them would lose the lines.
#ifndef SUBMITTER_WATCHDOG_H
#define SUBMITTER_WATCHDOG_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "platform/signal.h"

namespace brisko {

// What an armed guard waits for.
enum class Guarded : unsigned {
    nothing = 0,  // disarmed
    restart,      // a restart's steps, from its notice to the old worker's release
    handover,     // the replacement of a forced worker beginning its work
    ending,       // the program's last steps after its input
};

// 60 s: the steps guarded take milliseconds, even on a machine that is busy;
// the limit leaves a stalled machine (paging, a virtual machine being
// moved) a long margin, and is still short beside the 300 s after which a
// hung send is replaced. The forced stop's own wait (10 s) fits in it.
const uint64_t kGuardLimitMs = 60000;
// How often an armed guard is looked at, and an unarmed one.
const unsigned kGuardPollMs = 500;
const unsigned kGuardIdleMs = 1000;
// How long the program waits at its start for the watchdog and its last
// words to be running: a thread's start takes the loader lock on Windows,
// which a send that loads a library may take for good, so they must have
// started before the first send. They start in milliseconds; if they
// have not within the limit, the program goes on and they start when they
// can.
const uint64_t kGuardStartLimitMs = 10000;
const unsigned kGuardStartPollMs = 1;
// The watchdog and a last-words thread for each output.
const unsigned kGuardThreads = 3;

// How long the last words of a hung program may take, and how often the
// watchdog looks whether they have been written meanwhile.
const unsigned kLastWordsWaitMs = 5000;
const unsigned kLastWordsPollMs = 50;

struct Watch {
    // The guard: a count of the arms in the upper bits, so that every arm
    // is its own, and what is guarded (Guarded) in the low two bits.
    std::atomic<unsigned> word{0};
    // What the program ends for (AbruptEnd), once the watchdog has found a
    // guard overdue or a thread has run out of memory; read by the
    // last-words thread, which writes the lines.
    std::atomic<unsigned> overdue{0};
    // How many of the last-words threads have written their lines.
    std::atomic<unsigned> reported{0};
    // Whether the lines of the end include the list of the messages not
    // sent: the end claimed it (claim_summary).
    std::atomic<bool> with_summary{false};
    // Set once `overdue` and `with_summary` are both there to be read: the
    // last-words threads wait for it.
    std::atomic<bool> lines_ready{false};
    // Raised once `lines_ready` is set, one for each last-words thread
    // (by LastWordsTo): a raise wakes one waiter only.
    platform::Signal wake_last_words[kGuardThreads - 1];
    // How many of the watchdog and its last words are running.
    std::atomic<unsigned> started{0};
    // The guard's word while the supervisor writes to standard error under
    // it (write_stderr_watched), else 0: a guard overdue in such a write
    // was held up by the output, not by a lock.
    std::atomic<unsigned> writing_under{0};
};

// Writes to standard error, marked as a write for the guard's line: a
// standard error that nobody reads holds up a guarded step as a lock does.
void write_stderr_watched(Watch &watch, const char *data, size_t size);

// Arms the guard for `what`, or disarms it (Guarded::nothing).
void guard(Watch &watch, Guarded what);

// The watchdog's count for the arm it last saw, without threads or clocks.
struct GuardCount {
    unsigned word = 0;
    uint64_t counted_ms = 0;
};
// Counts `elapsed_ms`, which passed before the guard was seen as `word`.
// A new arm starts from nothing (it was made somewhere within the
// elapsed time). True when the arm has been out for longer than the limit.
bool guard_overdue(GuardCount &count, unsigned word, uint64_t elapsed_ms);

Guarded guarded_by(unsigned word);

// Why a program ends at once, without its usual last steps: a guarded step
// that hung (the values of Guarded), or memory that ran out.
enum class AbruptEnd : unsigned {
    restart_hung = 1,
    handover_hung = 2,
    ending_hung = 3,
    out_of_memory = 4,
    output_hung = 5,  // a guarded step's write to standard error
};
// Its line (no line feed).
const char *abrupt_end_text(AbruptEnd why);

// Ends the program with status 1 for `why`: the last-words threads, one
// for the event log and one for standard error, so that neither output can
// hold up the other, write the line and the list of the messages not sent,
// needing no heap; the watchdog waits for them at most kLastWordsWaitMs,
// so that no write can hold up the end, and ends the process. Any thread
// may call it; it never returns to its caller, which waits for the end.
[[noreturn]] void end_abruptly(AbruptEnd why);
// Whether the program is ending so: no worker is replaced any more.
bool ending_abruptly(const Watch &watch);

// Waits until all the guard's threads are running, at most kGuardStartLimitMs
// by `clock_ms`, pausing with `pause_ms`. False when they were not.
bool wait_for_guard_threads(const Watch &watch, uint64_t (*clock_ms)(), void (*pause_ms)(unsigned));

// Which output a last-words thread writes to.
enum class LastWordsTo : unsigned { event_log, standard_error };

// Thread entries, all started before the first worker; the last words'
// argument is a LastWordsTo as an integer.
void watchdog_entry(void *unused);
void last_words_entry(void *output);

}  // namespace brisko

#endif
