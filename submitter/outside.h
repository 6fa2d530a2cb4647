// Every call through which Brisko meets the outside world, in one table.
//
// The program fills it with the real calls (program.cpp); the fault matrix
// (tests/faults/brisko/matrix) replaces entries to make any of them fail,
// block or return late at any use, as SQLite's table of system calls lets
// its fault tests do. Memory is the one outside thing not in the table: the
// matrix fails allocations by replacing operator new.
#ifndef SUBMITTER_OUTSIDE_H
#define SUBMITTER_OUTSIDE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/eventlog.h"
#include "platform/thread.h"
#include "shared/evt_message.h"

namespace brisko {

struct Outside {
    // Standard input (platform::stdin_read): count, 0 at the end, -1 with
    // the system's error code.
    long (*read_stdin)(char *buffer, size_t capacity, uint32_t *error);
    // Standard output and standard error, unbuffered (platform/console.h).
    void (*write_stdout)(const char *data, size_t size);
    void (*write_stderr)(const char *data, size_t size);
    // One entry of the event log; false when it was not written.
    bool (*write_event)(const char *source, platform::EventLogType type, const char *text);
    // Threads (platform/thread.h).
    bool (*start_thread)(platform::ThreadEntry entry, void *argument, platform::ThreadHandle *thread);
    platform::StopResult (*stop_thread)(platform::ThreadHandle thread, platform::StopHow how, unsigned wait_ms);
    // The supervisor's tick count and pause (platform/clock.h).
    uint32_t (*ticks_ms)();
    void (*pause_ms)(unsigned milliseconds);
    // The guard's clock and pause (platform/guard.h).
    uint64_t (*guard_clock_ms)();
    void (*guard_pause_ms)(unsigned milliseconds);
    // The client library's send: 0 when the message was handed over.
    int (*send)(const char *node, OrlEvtMessage *record);
};

// The table in use: the real calls unless a test has replaced some before
// the program starts.
Outside &outside();

}  // namespace brisko

#endif
