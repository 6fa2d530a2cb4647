// Brisko's one rule for what it has to tell: the text on standard error
// followed by one further line feed, and the same text in the event log
// under the source "Brisko.exe". The event log comes first: it never waits
// (platform/eventlog.h), and standard error may.
#ifndef SUBMITTER_DIAGNOSTICS_H
#define SUBMITTER_DIAGNOSTICS_H

#include <string>
#include <vector>

#include "shared/event_reporter.h"

namespace brisko {

void issue_diagnostic(EventType type, const std::string &text);

// The same rule behind the interface that the parser reports through, with
// the texts held until the worker writes them where it may be stopped
// (worker.cpp): an event log or a standard error that stalls may hold up a
// worker only as a hung send does.
class HeldDiagnostics : public Reporter {
public:
    void report(EventType type, const std::string &text) override;
    // Writes what is held: each text to the event log, then all of them to
    // standard error, each with its further line feed. The texts are taken
    // first, so that a writer stopped on the way never leaves them to be
    // written twice.
    void write_held();
    bool empty() const { return held_.empty(); }

private:
    struct Held {
        EventType type;
        std::string text;
    };
    std::vector<Held> held_;
};

}  // namespace brisko

#endif
