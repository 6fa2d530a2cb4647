#include "submitter/worker.h"

#include <stdint.h>

#include <new>

#include "platform/stdin.h"
#include "platform/syserror.h"
#include "shared/event_manager.h"
#include "submitter/brisko_state.h"
#include "submitter/diagnostics.h"
#include "submitter/handover.h"
#include "submitter/message_assembler.h"
#include "submitter/outside.h"
#include "submitter/send_ledger.h"
#include "submitter/watchdog.h"

namespace brisko {

namespace {

void write_text(void *text) {
    const std::string &lines = *static_cast<std::string *>(text);
    outside().write_stderr(lines.data(), lines.size());
}

void write_taken_lines(void *taken) {
    write_taken(*static_cast<const HeldDiagnostics::Taken *>(taken));
}

// Writes to standard error, and to the event log, where the worker may be
// stopped, as in a send: an output that stalls holds the worker up, and
// after 300 s without a send attempt it is replaced like a hung one, but
// only once the write itself has lasted that long (run_in_write_window),
// so that a write that has just begun is never taken for a hung one. Its
// text is made ready before the window (no heap and no shared state inside
// it) and is the worker's own by then, so a replacement never writes it
// again.
void write_stopping_allowed(BriskoState &state, std::string text) {
    if (!text.empty())
        run_in_write_window(state, write_text, &text);
}

void write_held_lines(BriskoState &state) {
    if (state.held_lines->empty())
        return;
    const HeldDiagnostics::Taken taken = state.held_lines->take();
    run_in_write_window(state, write_taken_lines, const_cast<HeldDiagnostics::Taken *>(&taken));
}

void write_banner_once(BriskoState &state) {
    if (!state.banner_pending.exchange(false))
        return;
    write_stopping_allowed(state, banner_text());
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
        // A message that has ended is sent first: a worker replaced while
        // it writes must not leave behind a message that it read whole but
        // never attempted.
        if (message_ended)
            return true;
        write_held_lines(state);
    }
}

struct Send {
    MessageAssembler *assembler;
    unsigned number;  // in the input
    int result;
};

// The outcome is noted once the window is left, where no forced stop can
// come between the ledger's settle and its count: a worker stopped after
// the call has returned but before it left the window counts as stopped,
// which says that the message may or may not have arrived.
void send_now(void *raw) {
    Send *send = static_cast<Send *>(raw);
    send->result = outside().send(send->assembler->target_node(), send->assembler->record());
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

namespace {

// The end of the input: a message that it ended inside of is not sent and
// counts as not sent; a read that failed is named (the program then ends
// with status 1).
void note_end_of_input(BriskoState &state, MessageAssembler &assembler) {
    if (assembler.message_begun()) {
        char line[kLedgerLineSize];
        const size_t size = unfinished_line(note_unfinished(state.ledger), line);
        line[size - 1] = '\0';
        state.held_lines->report(EventType::warning, line);
        assembler.start_over();
    }
    uint32_t error = 0;
    if (input_failed(state.input, &error))
        state.held_lines->report(EventType::warning, standard_input_failed_text(error));
    write_held_lines(state);
}

void work(unsigned generation) {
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
        Send send{&assembler, begin_send(state.ledger, assembler.record()->evtm_text), 0};
        run_in_window(state, WorkerPhase::sending, send_now, &send);
        end_send(state.ledger, send.number, send.result);
        mark_activity(state);
        assembler.finish_message(send.result);
        write_held_lines(state);
    }
    note_end_of_input(state, assembler);
}

}  // namespace

std::string standard_input_failed_text(uint32_t error) {
    std::string text = platform::system_error_text(error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return "Standard input could not be read: " + text;
}

// No exception leaves a thread of Brisko's: memory that runs out ends the
// program with its line and the list of what was not sent.
void worker_entry(void *argument) {
    try {
        work(static_cast<unsigned>(reinterpret_cast<uintptr_t>(argument)));
    } catch (const std::bad_alloc &) {
        end_abruptly(AbruptEnd::out_of_memory);
    }
}

}  // namespace brisko
