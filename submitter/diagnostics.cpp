#include "submitter/diagnostics.h"

#include "platform/console.h"

namespace brisko {

void issue_diagnostic(EventType type, const std::string &text) {
    std::string line = text + "\n";
    platform::write_stderr(line.data(), line.size());
    report_event(kSubmitterEventSource, type, text.c_str());
}

}  // namespace brisko
