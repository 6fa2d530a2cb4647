// The syslog socket behind platform::eventlog_write, by its path, so that a
// test can put a socket of its own in the place of /dev/log.
#ifndef PLATFORM_EVENTLOG_POSIX_H
#define PLATFORM_EVENTLOG_POSIX_H

#include "platform/eventlog.h"

namespace platform {

bool eventlog_write_to(const char *socket_path, const char *source, EventLogType type, const char *text);

}  // namespace platform

#endif
