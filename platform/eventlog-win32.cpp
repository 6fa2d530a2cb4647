#include "platform/eventlog.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<unsigned> dropped{0};
}  // namespace

// The event log service answers each report itself; the entry is dropped,
// and counted, when it refuses.
bool eventlog_write(const char *source, EventLogType type, const char *text) {
    const WORD kCategory = 0;
    const DWORD kEventId = 1;
    HANDLE log = RegisterEventSourceA(nullptr, source);
    if (log == nullptr)
        return false;
    const char *strings[1] = {text};
    const BOOL reported = ReportEventA(log, static_cast<WORD>(type), kCategory, kEventId, nullptr, 1, 0, strings, nullptr);
    // RegisterEventSourceA's handle is closed by DeregisterEventSource, not CloseEventLog.
    DeregisterEventSource(log);
    if (!reported)
        dropped.fetch_add(1);
    return reported != FALSE;
}

unsigned eventlog_dropped() {
    return dropped.load();
}

}  // namespace platform
