#include "submitter/worker.h"

#include <stdint.h>

#include "platform/console.h"
#include "platform/stdin.h"
#include "shared/event_manager.h"
#include "submitter/brisko_state.h"
#include "submitter/handover.h"
#include "submitter/message_assembler.h"
#include "submitter/send_ledger.h"

namespace brisko {

namespace {

void write_banner_once(BriskoState &state) {
    if (!state.banner_pending.exchange(false))
        return;
    std::string banner = banner_text();
    platform::write_stderr(banner.data(), banner.size());
}

// Parses until a message is ready to send; false at the end of the input.
// What the parser has dealt with counts as taken, a message's last line
// included, before the message goes out. `rest` is what this worker has
// seen in the store and not taken: it stays there unchanged until taken,
// so the next message is parsed from it without a look at the store.
bool assemble_message(BriskoState &state, MessageAssembler &assembler, InputView &rest) {
    for (;;) {
        if (rest.size == 0) {
            rest = next_input(state);
            if (rest.size == 0)
                return false;
        }
        bool message_ended = false;
        const size_t taken = assembler.feed(rest.text, rest.size, &message_ended);
        take_input(state.input, taken);
        rest.text += taken;
        rest.size -= taken;
        if (message_ended)
            return true;
    }
}

struct Send {
    MessageAssembler *assembler;
    SendLedger *ledger;
    unsigned number;  // in the input
    int result;
};

// The outcome is noted inside the window: a worker stopped after the call
// has returned leaves a message that counts by its result, not as stopped.
void send_now(void *raw) {
    Send *send = static_cast<Send *>(raw);
    send->result = OrlEvt_wto(send->assembler->target_node(), send->assembler->record());
    end_send(*send->ledger, send->number, send->result);
}

}  // namespace

std::string banner_text() {
    std::string banner;
    auto line = [&banner](const std::string &text) { banner += text + "\n"; };
    line("Welcome to Brisko.exe (Threading version).");
    line("Brisko.exe is intended to be a powerful Orvane Velmora console logging tool.");
    line("Please supply the information to be transferred over STDIN.");
    line("Example:");
    line(std::string("computer\t") + kLocalHostName);
    line("evtm_text\tHello world from Brisko.exe!");
    line("evtm_node\tnode1.example.com");
    line("");
    line("Use tab to split field name from data.");
    line("Use newline to end line.");
    line("Use newline again to finally send this data to Velmora.");
    line("You may start now by entering the data of the above example.");
    line("");
    line("Supported field names (see Velmora SDK Reference Guide):");
    line("evtm_time evtm_msgnum evtm_color evtm_attrib evtm_token evtm_flags evtm_type");
    line("evtm_severity evtm_text evtm_node evtm_user evtm_category evtm_source");
    line("evtm_station evtm_workload evtm_pinfo evtm_bindata evtm_device evtm_udata");
    line("evtm_tag");
    line("Please note: Not all writeable fields are accepted by Velmora (i.e. evtm_time).");
    line(std::string("End interactive session with ") + platform::kEndOfInputKeys + ".");
    line("Brisko.exe was written by the Brisko team.");
    line("");
    return banner;
}

void worker_entry(void *argument) {
    const unsigned generation = static_cast<unsigned>(reinterpret_cast<uintptr_t>(argument));
    BriskoState &state = brisko_state();
    wait_for_turn(state, generation);
    write_banner_once(state);
    MessageAssembler &assembler = *state.assembler;
    // The worker before was stopped in one of its windows (handover.cpp).
    // Waiting for input, it left its message in progress, which this one
    // goes on with; inside its send, a message it attempted, which is
    // left behind.
    if (assembler.message_ready())
        assembler.start_over();
    InputView rest{nullptr, 0};
    while (assemble_message(state, assembler, rest)) {
        // A send attempt counts from its start, so that only one that has
        // hung for longer than the limit is cut off; and from its end.
        mark_activity(state);
        Send send{&assembler, &state.ledger, begin_send(state.ledger, assembler.record()->evtm_text), 0};
        run_in_window(state, WorkerPhase::sending, send_now, &send);
        mark_activity(state);
        assembler.finish_message(send.result);
    }
}

}  // namespace brisko
