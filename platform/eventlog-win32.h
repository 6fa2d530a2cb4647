// The queue behind platform::eventlog_write_detached on Windows, and the
// call through which its writer thread reports, so that a test can put a
// writer of its own in the place of the event log service.
#ifndef PLATFORM_EVENTLOG_WIN32_H
#define PLATFORM_EVENTLOG_WIN32_H

#include <stddef.h>

#include "platform/eventlog.h"

namespace platform {

// Entries the queue holds besides the one being written. An action of the
// exit module reports at most three entries; sixteen hold the entries of
// several actions while the log is slow, and a log that takes none for
// longer than that loses entries, counted, instead of memory. A power of
// two, so that the queue's positions may wrap around.
const unsigned kEventLogQueueSlots = 16;

// The bytes of one entry's text, its zero byte included. The longest text
// of the exit module, the failed rotation, holds three paths of at most
// 270 bytes and the system's reason: about 1100 bytes. 2048 leave room for
// that with the queue still a fixed 34 KiB of static storage.
const size_t kEventLogSlotText = 2048;

// The bytes of a source name and of an owner's name, zero byte included.
// A longer name is refused: the entry is dropped and counted.
const size_t kEventLogSlotSource = 64;
const size_t kEventLogSlotOwner = 32;

// How long the writer thread waits for a further entry before it ends
// (milliseconds): long enough to serve the entries of an action and the
// next with one thread, short enough that a module unloaded by its host is
// gone, and its log closed, within a fraction of a second.
const unsigned kEventLogWriterIdleMs = 100;

// The writer thread's call to the system: eventlog_write unless a test has
// put another in. Changed by a test's set-up only, while no entry waits.
using EventLogWriteCall = bool (*)(const char *source, EventLogType type, const char *text);
extern EventLogWriteCall g_eventlog_writer_call;

// Pins the calling module and starts the writer thread; false when the
// system refuses either. Called through g_eventlog_writer_start, which a
// test may point at a start that fails, as a system out of threads would.
bool eventlog_start_writer();
using EventLogWriterStart = bool (*)();
extern EventLogWriterStart g_eventlog_writer_start;

}  // namespace platform

#endif
