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
// report; an entry it refuses is counted.
bool eventlog_write(const char *source, EventLogType type, const char *text);

// How many entries were dropped because the log did not take them.
unsigned eventlog_dropped();

}  // namespace platform

#endif
