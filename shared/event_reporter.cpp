/*
 * Writes reports to the system event log under the reporter's source name. Both report and
 * report_fixed pass the text to write. It hands the entry over and moves on when an owner was
 * given at construction; otherwise it writes it before returning.
 */
#include "shared/event_reporter.h"

#include "platform/eventlog.h"

const char kSubmitterEventSource[] = "Brisko.exe";
const char kExitModuleEventSource[] = "kestrow.dll";
const char kExitModuleName[] = "Kestrow";

void report_event(const char *source, EventType type, const char *text) {
    platform::eventlog_write(source, type, text);
}

void EventLogReporter::write(EventType type, const char *text) {
    if (detached_owner_ != nullptr)
        platform::eventlog_write_detached(source_, type, text, detached_owner_);
    else
        report_event(source_, type, text);
}

void EventLogReporter::report(EventType type, const std::string &text) {
    write(type, text.c_str());
}

void EventLogReporter::report_fixed(EventType type, const char *text) {
    write(type, text);
}
