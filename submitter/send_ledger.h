// What became of each message: the exit status, the line for a message
// whose send was stopped by force, and the last line that lists every
// message not sent. Texts are built in fixed buffers: the supervisor writes
// them after a forced stop, when the heap may be locked for good.
#ifndef SUBMITTER_SEND_LEDGER_H
#define SUBMITTER_SEND_LEDGER_H

#include <stddef.h>

#include <atomic>

namespace brisko {

// How many unsent messages the last line names by number.
const unsigned kListedUnsent = 20;
// How many characters of a message's evtm_text its lines show.
const size_t kTextShown = 40;
// Room for any line of the ledger, its line feed included.
const size_t kLedgerLineSize = 512;

// Written by the current worker (and by the supervisor while no worker
// runs: after a forced stop, before the turn passes on); read by the
// supervisor and, at the very end, by the guard. Atomic, not locked: a
// reader may be the guard, ending a hung program.
struct SendLedger {
    // The number in the input of the message last handed to a send (1 for
    // the first); the count of send attempts.
    std::atomic<unsigned> attempted{0};
    // Set to `attempted` when that send has returned.
    std::atomic<unsigned> returned{0};
    // How many were not sent (refused, or stopped by force).
    std::atomic<unsigned> unsent{0};
    // The numbers of the first kListedUnsent of them, in order.
    std::atomic<unsigned> listed[kListedUnsent] = {};
    // The first characters of the evtm_text of the message being sent,
    // control characters shown as '?'; ended by a zero byte.
    std::atomic<char> text_start[kTextShown + 1] = {};
    // Whether the text went on beyond them.
    std::atomic<bool> text_cut{false};
    // Set by whoever writes the last line, so that it is written once:
    // the program's end and the guard may both come to it.
    std::atomic<bool> summarised{false};
};

// Before a send: numbers the message and keeps the start of its text.
// Returns its number.
unsigned begin_send(SendLedger &ledger, const char *text);
// When the send has returned `result` (0: handed over). A send that was
// already counted as stopped (note_forced_out) stays counted so.
void end_send(SendLedger &ledger, unsigned number, int result);
// After the worker was stopped by force inside the send of message
// `attempted`, or when the program ends while it is under way: true when
// that send had not returned, and it now counts as not sent. Whichever of
// this and end_send comes first decides, in one atomic step, so that no
// message is counted twice or both ways.
bool note_forced_out(SendLedger &ledger);
// The input ended inside a message (no empty line ended it): it is numbered
// as the next one and counts as not sent, without a send. Its number.
unsigned note_unfinished(SendLedger &ledger);
// True for the first caller only: it writes the last line.
bool claim_summary(SendLedger &ledger);

// 0 when every message was handed over, 2 when one was not. `status` is
// what the program ends with otherwise (1 stays 1).
int exit_status(const SendLedger &ledger, int status);

// The lines, with their line feed, into `buffer` (kLedgerLineSize bytes);
// the length. The forced-out line names message `attempted`.
size_t forced_out_line(const SendLedger &ledger, char *buffer);
// The line for a message that the input ended inside of, number `number`.
size_t unfinished_line(unsigned number, char *buffer);
// Empty (0) when every message was sent.
size_t unsent_summary(const SendLedger &ledger, char *buffer);

}  // namespace brisko

#endif
