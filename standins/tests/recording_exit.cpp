// An exit module for the tests: records what the event manager stand-in
// passes to it and shows it through one more export.
#include <stdio.h>

#include <string>

#include "shared/event_manager.h"

#if defined(_WIN32)
// Exports the functions unmangled and visible, so the event manager can find them by name.
#define RECORDING_EXPORT extern "C" __declspec(dllexport)
#else
#define RECORDING_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Module globals: they keep their counts across calls for as long as the module stays loaded.
int g_init_calls = 0;
int g_action_calls = 0;
std::string g_last;

// Null strings are printed as "(absent)" so that a null field and an empty one can be told apart.
const char *shown(const char *text) {
    return text != nullptr ? text : "(absent)";
}

}  // namespace

RECORDING_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitActionPre(const OrlEvtMessage *message, const OrlEvtAction *action) {
    ++g_action_calls;
    // The record is cut at 1023 characters if it is longer.
    char line[1024];
    snprintf(line, sizeof line,
             "text=%s user=%s seqno=%d token=%d cr_ti=%d up_ti=%d node=%s user=%s cr_id=%s up_id=%s "
             "cond_rc=%d color=%d attrib=%d flags=%d keyword=%s severity=%s quiet=%c audit=%c simul=%c "
             "status=%c cond_op=%c short_text=%s dest_node=%s station=%s text=%s category=%s source=%s "
             "runid=%s runpw=%s",
             shown(message->evtm_text), shown(message->evtm_user), action->evtact_seqno, action->evtact_token,
             action->evtact_cr_ti, action->evtact_up_ti, shown(action->evtact_node), shown(action->evtact_user),
             shown(action->evtact_cr_id), shown(action->evtact_up_id), action->evtact_cond_rc, action->evtact_color,
             action->evtact_attrib, action->evtact_flags, action->evtact_keyword, action->evtact_severity,
             action->evtact_quiet, action->evtact_audit, action->evtact_simul, action->evtact_status,
             action->evtact_cond_op, action->evtact_short_text, shown(action->evtact_dest_node),
             shown(action->evtact_station), shown(action->evtact_text), shown(action->evtact_category),
             shown(action->evtact_source), shown(action->evtact_runid), shown(action->evtact_runpw));
    // Each call replaces the record, so only the last ActionPre call can be seen.
    g_last = line;
    return 0;
}

RECORDING_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitSystemInit() ORLEVT_NOTHROW {
    // Counts loads: one call per loading of the module is expected to give init=1.
    ++g_init_calls;
    return 0;
}

// The remaining exits do nothing and answer 0.
RECORDING_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitActionPost() ORLEVT_NOTHROW {
    return 0;
}
RECORDING_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitLogPre() ORLEVT_NOTHROW {
    return 0;
}
RECORDING_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitLogPost() ORLEVT_NOTHROW {
    return 0;
}
RECORDING_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitMessagePre() ORLEVT_NOTHROW {
    return 0;
}
RECORDING_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitMessagePost() ORLEVT_NOTHROW {
    return 0;
}
RECORDING_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitSystemTerm() ORLEVT_NOTHROW {
    return 0;
}

// "init=<SystemInit calls> calls=<ActionPre calls> <the last ActionPre call>"
RECORDING_EXPORT const char *recording_exit_summary() {
    // A static string, so the returned pointer stays valid until the next call rebuilds it.
    static std::string summary;
    summary = "init=" + std::to_string(g_init_calls) + " calls=" + std::to_string(g_action_calls) + " " + g_last;
    return summary.c_str();
}
