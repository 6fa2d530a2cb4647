/*
 * Writes diagnostics to the event log and standard error, either at once or held in
 * HeldDiagnostics until take gathers them. write_taken then writes the gathered entries, event log
 * first, then all standard error lines in one write.
 */
#include "submitter/diagnostics.h"

#include "submitter/brisko_state.h"
#include "submitter/outside.h"
#include "submitter/watchdog.h"

namespace brisko {

void issue_diagnostic(EventType type, const std::string &text) {
    outside().write_event(kSubmitterEventSource, type, text.c_str());
    std::string line = text + "\n";
    write_stderr_watched(brisko_state().watch, line.data(), line.size());
}

void HeldDiagnostics::report(EventType type, const std::string &text) {
    held_.push_back(Held{type, text});
}

HeldDiagnostics::Taken HeldDiagnostics::take() {
    Taken taken;
    // Swapping leaves held_ empty, so each text is taken only once.
    taken.texts.swap(held_);
    for (const Held &held : taken.texts) {
        taken.lines += held.text;
        taken.lines += "\n";
    }
    return taken;
}

void write_taken(const HeldDiagnostics::Taken &taken) {
    for (const HeldDiagnostics::Held &held : taken.texts)
        outside().write_event(kSubmitterEventSource, held.type, held.text.c_str());
    outside().write_stderr(taken.lines.data(), taken.lines.size());
}

}  // namespace brisko
