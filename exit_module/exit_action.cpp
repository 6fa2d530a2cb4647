#include "exit_module/exit_action.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "exit_module/log_opening.h"
#include "exit_module/log_writer.h"

namespace kestrow {

void exit_action_pre(KestrowState &state, const OrlEvtMessage &message, const OrlEvtAction &action, int32_t call_time,
                     Reporter &reporter) {
    if (state.first_call_time == 0)
        state.first_call_time = call_time;
    if (!ensure_log_open(state, call_time, reporter))
        return;
    purge_if_asked(state, message.evtm_text, reporter);
    // A file without rows (new, emptied, or numbered to the wrap) gets the
    // header before its row.
    write_row(state, message, action, call_time, state.last_identifier == 0, reporter);
}

namespace {

// Room for the warning of a row lost for want of memory: the text and a
// path as long as any the systems give a file.
const size_t kLostRowLineRoom = 4200;

// The row is lost as any other: where the log is open, with the warning
// of a row not written, and the identifier that it would have had is used
// up, unless the action got as far as to take it; where the log is not
// open, as an open that failed, tried again later.
void report_row_lost_without_memory(KestrowState &state, uint64_t taken_before, int32_t call_time, Reporter &reporter) {
    char line[kLostRowLineRoom];
    if (state.log_descriptor >= 0) {
        if (state.identifiers_taken == taken_before) {
            ++state.last_identifier;
            ++state.identifiers_taken;
        }
        snprintf(line, sizeof line, kWriteFailed, state.log_path.c_str());
    } else {
        schedule_retry(state, call_time);
        snprintf(line, sizeof line, kFileOpenFailed, state.log_path.c_str(), strerror(ENOMEM));
    }
    reporter.report_fixed(EventType::warning, line);
}

}  // namespace

void exit_action(KestrowState &state, const OrlEvtMessage &message, const OrlEvtAction &action, int32_t call_time,
                 Reporter &reporter) {
    const uint64_t taken_before = state.identifiers_taken;
    try {
        exit_action_pre(state, message, action, call_time, reporter);
    } catch (const std::bad_alloc &) {
        report_row_lost_without_memory(state, taken_before, call_time, reporter);
    }
}

}  // namespace kestrow
