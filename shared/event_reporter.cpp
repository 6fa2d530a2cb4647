#include "shared/event_reporter.h"

#include "platform/eventlog.h"

const char kSubmitterEventSource[] = "Brisko.exe";
const char kExitModuleEventSource[] = "kestrow.dll";

void report_event(const char *source, EventType type, const char *text) {
    platform::eventlog_write(source, type, text);
}

void EventLogReporter::report(EventType type, const std::string &text) {
    report_event(source_, type, text.c_str());
}

void EventLogReporter::report_fixed(EventType type, const char *text) {
    report_event(source_, type, text);
}
