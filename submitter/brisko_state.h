// Everything Brisko's threads share, in one place. The supervisor (the main
// thread), the reader of standard input and the current worker meet only
// here; submitter/handover.cpp says who may touch what, and when.
#ifndef SUBMITTER_BRISKO_STATE_H
#define SUBMITTER_BRISKO_STATE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "platform/lock.h"
#include "platform/signal.h"
#include "platform/stdin.h"
#include "submitter/text_mode.h"

namespace brisko {

class MessageAssembler;

// Where the current worker stands, as far as a restart is concerned.
enum class WorkerPhase : int {
    busy,               // between its windows: it may hold input or a lock
    waiting_for_input,  // in a stop window: waits for the reader
    sending,            // in a stop window: inside the client library's send
    claimed,            // the supervisor took it in a window; it never leaves
};

// The largest block the reader asks for on any platform.
const size_t kLargestBlock = 128 * 1024;

// Standard input, read ahead by the reader thread and taken by workers.
struct InputStore {
    // Guards begin, end and ended. Held only for a few instructions, never
    // across a read, a wait or a call out.
    platform::Lock lock;
    // Raised by the reader after it has added bytes or met the end.
    platform::Signal arrived;
    // Raised by a worker that has taken every byte there was.
    platform::Signal drained;
    // The first byte that no worker has taken yet.
    size_t begin = 0;
    // One past the last byte the reader has added. Bytes in [begin, end)
    // do not change; the reader writes only from end on.
    size_t end = 0;
    // The reader has met the end of the input (or 0x1A where that ends it).
    bool ended = false;
    // The reader's own: text-mode translation across its blocks.
    TextModeFilter filter;
    // A block, the byte in front of it for a CR held over from the block
    // before, and one more block read ahead while a worker parses.
    char bytes[2 * (kLargestBlock + 1)];
};

struct BriskoState {
    // Calendar seconds of the last send attempt or of the last (re)start;
    // written whole by the current worker and by the supervisor, read by the
    // supervisor at each poll.
    std::atomic<int32_t> last_activity{0};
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
    // is its own. The worker moves it between busy and its windows; the
    // supervisor moves it from a window to claimed, and on to the
    // replacement's busy when it passes the turn.
    std::atomic<unsigned> phase{0};
    // Standard input, shared by the reader and the workers.
    InputStore input;
    // The parser with its value pool, made once before the first worker and
    // taken over by each replacement: nothing a stopped worker used is lost
    // with it, and memory stays flat however many restarts happen.
    MessageAssembler *assembler = nullptr;
};

// The process's one state; made on first use and never destroyed, so that
// the reader, still blocked in a read when the program ends, never meets a
// destroyed lock.
BriskoState &brisko_state();

}  // namespace brisko

#endif
