// A host for the exit module under faults: loads it as the event manager
// does and calls OrlEvt_ExitActionPre on command, one command per line of
// standard input:
//
//   row TEXT             one call with the message text TEXT
//   rows COUNT TAG SEED  COUNT calls with texts "TAG-<i>-<length>-x...", most
//                        of them short, some long enough to span many pages;
//                        "returned TAG-<i>" after each
//   limit BYTES          largest file size the process may write (Linux:
//                        RLIMIT_FSIZE, SIGXFSZ ignored, so a write beyond it
//                        fails); "unsupported" where there is no such limit
//   unlimit              the size limit back to what it was at start
//
// After each call returns it writes "returned TEXT" to standard output, and
// after each command "done"; each event-log entry that the module writes
// during a call is written before it as "event <type> <text>". Standard
// output is written with one system write per line, so that a line seen
// there means the call had returned.
//
//   fault_host MODULE EVENT_SOCKET [--as-nobody]      (Linux)
//   fault_host MODULE                                 (Windows)
//
// How the entries are caught and what the other arguments mean is in the
// platform's file (fault_host-posix.cpp, fault_host-win32.cpp).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>

#include "shared/event_manager.h"
#include "standins/dynload.h"
#include "tests/faults/kestrow/fault_host.h"

namespace {

OrlEvtExitActionPreFunction g_action_pre = nullptr;

OrlEvtMessage message_with_text(const char *text) {
    OrlEvtMessage message;
    memset(&message, 0, sizeof message);
    message.evtm_time = 1700000000;
    message.evtm_text = text;
    message.evtm_node = "faultnode";
    memcpy(message.evtm_severity, "WRN", 4);
    return message;
}

OrlEvtAction fault_action() {
    OrlEvtAction action;
    memset(&action, 0, sizeof action);
    action.evtact_seqno = 1;
    strcpy(action.evtact_keyword, "DISPLAY");
    action.evtact_quiet = action.evtact_audit = action.evtact_simul = 'N';
    action.evtact_status = 'A';
    action.evtact_cond_op = '=';
    action.evtact_runpw = "end";  // a whole row ends with this column
    return action;
}

// `label` names the call in the "returned" line: the text, or for a long
// text its beginning.
void call_with_text(const std::string &text, const std::string &label) {
    OrlEvtMessage message = message_with_text(text.c_str());
    OrlEvtAction action = fault_action();
    int32_t result = g_action_pre(&message, &action);
    faulthost::pass_on_events();
    faulthost::put_line(result == 0 ? "returned " + label : "result " + std::to_string(result) + " " + label);
}

// Mostly rows of a few hundred bytes; one in eight some tens of KiB.
void stream_rows(long count, const std::string &tag, unsigned seed) {
    for (long i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        size_t length = (seed >> 16) % 8 == 0 ? 20000 + (seed >> 8) % 60000 : 20 + (seed >> 8) % 300;
        std::string label = tag + "-" + std::to_string(i);
        std::string text = label + "-" + std::to_string(length) + "-";
        text.resize(length < text.size() ? text.size() : length, 'x');
        call_with_text(text, label);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: fault_host MODULE [platform's arguments]\n");
        return 2;
    }
    if (!faulthost::prepare(argc, argv))
        return 1;
    standins::Library library;
    std::string error;
    if (!standins::dynload_open(argv[1], &library, &error)) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!faulthost::module_loaded(library.system))
        return 1;
    g_action_pre =
        reinterpret_cast<OrlEvtExitActionPreFunction>(standins::dynload_symbol(library, "OrlEvt_ExitActionPre"));
    if (g_action_pre == nullptr) {
        fprintf(stderr, "no OrlEvt_ExitActionPre in %s\n", argv[1]);
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "row") {
            std::string text = line.size() > 4 ? line.substr(4) : "";
            call_with_text(text, text);
        } else if (command == "rows") {
            long count = 0;
            std::string tag;
            unsigned seed = 1;
            words >> count >> tag >> seed;
            stream_rows(count, tag, seed);
        } else if (command == "limit") {
            unsigned long long bytes = 0;
            words >> bytes;
            if (!faulthost::limit_size(bytes))
                faulthost::put_line("unsupported");
        } else if (command == "unlimit") {
            if (!faulthost::unlimit_size())
                faulthost::put_line("unsupported");
        }
        faulthost::put_line("done");
    }
    faulthost::finish();
    return 0;
}
