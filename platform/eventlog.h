// The system event log.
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
// close the source again, every time. Failures are swallowed: a log that
// cannot be reached changes nothing for the caller.
void eventlog_write(const char *source, EventLogType type, const char *text);

}  // namespace platform

#endif
