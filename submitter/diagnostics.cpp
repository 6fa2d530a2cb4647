#include "submitter/diagnostics.h"

#include "submitter/outside.h"

namespace brisko {

void issue_diagnostic(EventType type, const std::string &text) {
    outside().write_event(kSubmitterEventSource, type, text.c_str());
    std::string line = text + "\n";
    outside().write_stderr(line.data(), line.size());
}

void HeldDiagnostics::report(EventType type, const std::string &text) {
    outside().write_event(kSubmitterEventSource, type, text.c_str());
    held_ += text;
    held_ += "\n";
}

std::string HeldDiagnostics::take() {
    std::string lines;
    lines.swap(held_);
    return lines;
}

}  // namespace brisko
