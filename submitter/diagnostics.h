// Brisko's one rule for what it has to tell: the text on standard error
// followed by one further line feed, and the same text in the event log
// under the source "Brisko.exe".
#ifndef SUBMITTER_DIAGNOSTICS_H
#define SUBMITTER_DIAGNOSTICS_H

#include <string>

#include "shared/event_reporter.h"
#include "submitter/message_assembler.h"

namespace brisko {

void issue_diagnostic(EventType type, const std::string &text);

// The parser's diagnostics, as warnings.
class StandardDiagnostics : public DiagnosticSink {
public:
    void diagnostic(const std::string &text) override { issue_diagnostic(EventType::warning, text); }
};

}  // namespace brisko

#endif
