// Brisko's one rule for what it has to tell: the text on standard error
// followed by one further line feed, and the same text in the event log
// under the source "Brisko.exe".
#ifndef SUBMITTER_DIAGNOSTICS_H
#define SUBMITTER_DIAGNOSTICS_H

#include <string>

#include "shared/event_reporter.h"

namespace brisko {

void issue_diagnostic(EventType type, const std::string &text);

// The same rule behind the interface that the parser reports through.
class DiagnosticReporter : public Reporter {
public:
    void report(EventType type, const std::string &text) override { issue_diagnostic(type, text); }
};

}  // namespace brisko

#endif
