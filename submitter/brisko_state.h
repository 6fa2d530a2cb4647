// Everything Brisko's threads share, in one place. The supervisor (the main
// thread), the reader of standard input and the current worker meet only
// here; the map at the top of submitter/handover.cpp says who may touch
// what, and when.
#ifndef SUBMITTER_BRISKO_STATE_H
#define SUBMITTER_BRISKO_STATE_H

#include <stdint.h>

#include <atomic>

#include "platform/signal.h"
#include "submitter/input_store.h"
#include "submitter/send_ledger.h"
#include "submitter/watchdog.h"

namespace brisko {

class MessageAssembler;
class HeldDiagnostics;

// Where the current worker stands, as far as a restart is concerned.
enum class WorkerPhase : int {
    busy,               // between its windows: it may hold input or a lock
    waiting_for_input,  // in a stop window: waits for the reader
    sending,            // in a stop window: inside the client library's send
    claimed,            // the supervisor took it in a window; it never leaves
};

struct BriskoState {
    // The tick count (platform::ticks_ms) of the last send attempt begun or
    // ended, or of the last (re)start; written whole by the current worker
    // and by the supervisor, read by the supervisor at each poll.
    std::atomic<uint32_t> last_activity_ms{0};
    // While the current worker writes in a window (run_in_write_window):
    // the tick count at which the write began, stored before `writing` is
    // raised; read by the supervisor's claim.
    std::atomic<uint32_t> write_began_ms{0};
    std::atomic<bool> writing{false};
    // True until the first worker clears it and writes the banner.
    std::atomic<bool> banner_pending{true};
    // The generation of worker that may work (1 for the first). The
    // supervisor moves it on once the old worker is gone.
    std::atomic<unsigned> turn{1};
    // Raised when the turn moves; a replacement waits for it to start.
    platform::Signal turn_moved;
    // Never raised: a claimed worker waits on it until it is stopped.
    platform::Signal never;
    // The current worker's WorkerPhase in the low two bits, above them a
    // count of the windows opened so far, so that each window's phase word
    // is its own.
    std::atomic<unsigned> phase{0};
    // The phase word that pass_turn left for the replacement; once the
    // phase word differs, the replacement has begun to work. Supervisor only.
    unsigned handed_over_at = 0;
    // True from the first worker stopped by force (or claimed inside its
    // send and left there) on: the process may hold locks that nobody will
    // release, so it ends without any clean-up (platform::end_process_now),
    // and each replacement begins under the guard. Supervisor only.
    bool forced_before = false;
    // What became of each message, for the exit status and the last line.
    SendLedger ledger;
    // The last-resort guard against a hang (watchdog.h).
    Watch watch;
    // Standard input, shared by the reader and the workers.
    InputStore input;
    // The parser with its value pool and the message in progress, made once
    // before the first worker and handed from each worker to the next.
    MessageAssembler *assembler = nullptr;
    // The parser's lines for standard error, held until the current worker
    // writes them (worker.cpp); made with the parser.
    HeldDiagnostics *held_lines = nullptr;
};

// The process's one state; made on first use and never destroyed, so that
// the reader, still blocked in a read when the program ends, never meets a
// destroyed lock.
BriskoState &brisko_state();

}  // namespace brisko

#endif
