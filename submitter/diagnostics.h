// Brisko's one rule for what it has to tell: the text on standard error
// followed by one further line feed, and the same text in the event log
// under the source "Brisko.exe". The event log comes first: it never waits
// (platform/eventlog.h), and standard error may.
#ifndef SUBMITTER_DIAGNOSTICS_H
#define SUBMITTER_DIAGNOSTICS_H

#include <string>

#include "shared/event_reporter.h"

namespace brisko {

void issue_diagnostic(EventType type, const std::string &text);

// The same rule behind the interface that the parser reports through, with
// the lines for standard error held until the worker writes them where it
// may be stopped (worker.cpp): standard error that nobody reads may hold
// up a worker only as a hung send does.
class HeldDiagnostics : public Reporter {
public:
    void report(EventType type, const std::string &text) override;
    // The lines held so far, each with its further line feed; none are
    // held after.
    std::string take();

private:
    std::string held_;
};

}  // namespace brisko

#endif
