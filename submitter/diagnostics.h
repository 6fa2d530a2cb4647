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
    struct Held {
        EventType type;
        std::string text;
    };
    // What is held, taken out, ready to be written: the texts for the
    // event log, and the lines for standard error, each with its further
    // line feed.
    struct Taken {
        std::vector<Held> texts;
        std::string lines;
    };

    void report(EventType type, const std::string &text) override;
    bool empty() const { return held_.empty(); }
    // Takes what is held (none is held after), made ready outside the
    // window where the worker may be stopped: that window only writes.
    Taken take();

private:
    std::vector<Held> held_;
};

// Writes what was taken: the event log, then standard error. Needs no heap.
void write_taken(const HeldDiagnostics::Taken &taken);

}  // namespace brisko

#endif
