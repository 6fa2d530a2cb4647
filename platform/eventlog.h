// The system event log, written without ever waiting on it.
#ifndef PLATFORM_EVENTLOG_H
#define PLATFORM_EVENTLOG_H

namespace platform {

// The two event types in use, by the numbers of Windows' event log; where
// syslog stands in, they become its severities warning and info.
enum class EventLogType : unsigned short {
    warning = 2,
    information = 4,
};

// Writes one entry under `source`: register the source, report the event,
// close the source again, every time. Needs no heap. False when the entry
// was not written. POSIX: never waits on the log; a syslog daemon that does
// not read /dev/log leaves its queue full, and the entry is dropped and
// counted (eventlog_dropped); no syslog daemon at all drops it uncounted,
// as such a machine is set up. Win32: the event log service answers the
// report, and the caller waits for it; an entry it refuses is counted.
bool eventlog_write(const char *source, EventLogType type, const char *text);

// Hands one entry over to be written under `source` and returns at once,
// for a thread that must never wait on the log. Needs no heap. POSIX:
// eventlog_write, which never waits. Win32: the entry is copied into a
// queue of a few slots (eventlog-win32.h) that one writer thread of the
// calling module hands to the system; a text longer than a slot is cut and
// ends with "...". A full queue, or a writer that cannot be started, drops
// the entry and counts it (eventlog_dropped); the next entry that the
// writer gets through is then preceded, under its source, by the warning
// "The event log took no more entries: <k> of <owner>'s were dropped.", k
// being the count since the last such line. False when the entry was
// dropped; true says only that it was handed over.
bool eventlog_write_detached(const char *source, EventLogType type, const char *text, const char *owner);

// How many entries were dropped because the log did not take them.
unsigned eventlog_dropped();

}  // namespace platform

#endif
