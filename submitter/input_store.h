// Standard input between the reader thread, which alone reads it, and the
// current worker, which parses it. Part of the hand-over described at the
// top of submitter/handover.cpp.
#ifndef SUBMITTER_INPUT_STORE_H
#define SUBMITTER_INPUT_STORE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/lock.h"
#include "platform/signal.h"
#include "submitter/text_mode.h"

namespace brisko {

// The largest block the reader asks for on any platform.
const size_t kLargestBlock = 128 * 1024;
// How many of them the store holds.
const size_t kStoreBlocks = 4;

// The text of standard input that the reader has read and no worker has
// taken yet. The reader fills it from `end` on while there is room for one
// more block, so it runs ahead of the worker by what fits: three blocks of
// 128 KiB on Linux, about thirty of 16 KiB on Windows. Each time the
// worker has taken everything, the two threads wake each other; the more
// the store holds, the rarer that is.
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
    // The reader has met the end of the input (or 0x1A where that ends it,
    // or a read error).
    bool ended = false;
    // The input ended because a read failed: the system's error code.
    // Written by the reader before it sets `ended`, under the lock.
    bool read_failed = false;
    uint32_t read_error = 0;
    // The reader's own: text-mode translation across its blocks.
    TextModeFilter filter;
    // Four of the largest blocks, each with the byte in front of it for a
    // CR held over from the block before.
    char bytes[kStoreBlocks * (kLargestBlock + 1)];
};

// ---- The reader thread ----

// Reads up to `capacity` raw bytes: the count, 0 at the end, -1 on error
// with the system's error code in *error (platform::stdin_read).
using RawRead = long (*)(char *buffer, size_t capacity, uint32_t *error);

// Where the next block goes: waits until the store has room for `block`
// bytes, and returns the offset of the block's text.
size_t reserve_block(InputStore &input, size_t block);
// Where the raw bytes of the block at `at` are read to: `at` itself, or
// the byte after it while a CR is held over (it goes in front of them).
char *raw_bytes_at(InputStore &input, size_t at);
// Translates what a read to raw_bytes_at(`at`) gave (`got` and `error` as
// RawRead returns them) into text at `at`, adds it to the store and wakes
// the worker. Returns false once the input has ended.
bool publish_block(InputStore &input, size_t at, long got, uint32_t error = 0);
// The reader's whole life: blocks of `block` bytes until the input ends.
void read_all_input(InputStore &input, RawRead read, size_t block);

// ---- The current worker ----

// A run of text not yet taken; empty (size 0) once the input has ended.
struct InputView {
    const char *text;
    size_t size;
};

// The text not yet taken, without waiting; `*wait` when there is none yet.
InputView peek_input(InputStore &input, bool *wait);
// Once the input has ended: whether a read failed, and its error code.
bool input_failed(InputStore &input, uint32_t *error);
// Marks `count` bytes from the start of the last view as taken.
void take_input(InputStore &input, size_t count);

}  // namespace brisko

#endif
