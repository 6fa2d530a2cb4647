// The event-log reporter shared by both deliverables, and the sink through
// which their logic reports, so that tests can watch what is reported.
#ifndef SHARED_EVENT_REPORTER_H
#define SHARED_EVENT_REPORTER_H

#include <string>

#include "platform/eventlog.h"

// Warning or information, as the event log numbers them.
using EventType = platform::EventLogType;

// Source names of the two deliverables.
extern const char kSubmitterEventSource[];   // "Brisko.exe"
extern const char kExitModuleEventSource[];  // "kestrow.dll"

// The exit module's name in the line that counts its dropped entries.
extern const char kExitModuleName[];  // "Kestrow"

// One entry in the system event log: category 0, event identifier 1, the
// text as the only insertion string. Never fails for the caller.
void report_event(const char *source, EventType type, const char *text);

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void report(EventType type, const std::string &text) = 0;
    // A text already made, for where the heap has run out: the event log's
    // reporter hands it on without copying it.
    virtual void report_fixed(EventType type, const char *text) { report(type, text); }
};

// Reports to the system event log under one source name. Made with a
// name of the owner, for a thread that must never wait on the log: each
// entry is handed over and left (platform::eventlog_write_detached, whose
// line of dropped entries names the owner); without, each is written
// before the call returns (platform::eventlog_write).
class EventLogReporter : public Reporter {
public:
    explicit EventLogReporter(const char *source, const char *detached_owner = nullptr)
        : source_(source), detached_owner_(detached_owner) {}
    void report(EventType type, const std::string &text) override;
    void report_fixed(EventType type, const char *text) override;

private:
    void write(EventType type, const char *text);

    const char *source_;
    const char *detached_owner_;
};

#endif
