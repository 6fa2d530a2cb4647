#include "submitter/diagnostics.h"

#include "submitter/outside.h"

namespace brisko {

void issue_diagnostic(EventType type, const std::string &text) {
    outside().write_event(kSubmitterEventSource, type, text.c_str());
    std::string line = text + "\n";
    outside().write_stderr(line.data(), line.size());
}

void HeldDiagnostics::report(EventType type, const std::string &text) {
    held_.push_back(Held{type, text});
}

void HeldDiagnostics::write_held() {
    std::vector<Held> texts;
    texts.swap(held_);
    std::string lines;
    for (const Held &held : texts) {
        outside().write_event(kSubmitterEventSource, held.type, held.text.c_str());
        lines += held.text;
        lines += "\n";
    }
    outside().write_stderr(lines.data(), lines.size());
}

}  // namespace brisko
