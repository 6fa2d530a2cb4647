// The worker's input path under any bytes: the text-mode filter, then the
// message assembler. Whatever the pieces in which the bytes arrive, the
// messages (every record field, the texts, the target node) and the
// diagnostics come out the same, and equal to what the assembler makes of
// the text as a plain model of the filter would give it. Every message stays
// within the limits: texts of at most 20478 bytes, names of at most 126, a
// severity ended within its four bytes, at most 22 values per message.
//
// The worker's assembler keeps its copies in its own pool. An assembler
// given an allocator makes the same messages (so the pool applies what the
// allocator's copies show: at most 22 values), and, when a copy now and
// then gets no memory, the same messages whatever the pieces.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fuzz/chunking.h"
#include "submitter/message_assembler.h"
#include "submitter/text_mode.h"

namespace brisko {

namespace {

const char kCtrlZ = 0x1A;
const size_t kModelSlice = 4096;

// Copies made for the current message, and a copy that gets no memory now
// and then (the same ones whatever the pieces, since it goes by count).
size_t g_copies_in_message = 0;
size_t g_copies_asked = 0;
size_t g_every_nth_copy_fails = 0;  // 0: none fails
const size_t kEveryNthCopyFails = 13;

char *counting_allocate(size_t size) {
    ++g_copies_asked;
    if (g_every_nth_copy_fails != 0 && g_copies_asked % g_every_nth_copy_fails == 0)
        return nullptr;
    char *copy = new (std::nothrow) char[size];
    if (copy != nullptr)
        ++g_copies_in_message;
    return copy;
}

// The three limit warnings come at most once per message.
const char *const kOncePerMessage[] = {"Field portion too big.", "Data portion too big.",
                                       "Ran out of available fields."};

class Recorder : public Reporter {
public:
    explicit Recorder(std::vector<std::string> &events) : events_(events) {}
    void report(EventType type, const std::string &text) override {
        fuzz::check(type == EventType::warning, "a diagnostic that is not a warning");
        check_name_bounded(text, "Unknown field ");
        check_name_bounded(text, "No memory for the value of field ");
        for (size_t i = 0; i < 3; ++i) {
            if (text.compare(0, strlen(kOncePerMessage[i]), kOncePerMessage[i]) == 0)
                fuzz::check(++warned_[i] == 1, "a limit warning came twice in one message");
        }
        events_.push_back("diagnostic " + text);
    }
    void message_sent() {
        for (size_t &count : warned_)
            count = 0;
    }

private:
    size_t warned_[3] = {};
    // A diagnostic that names a field shows at most 126 characters of it.
    static void check_name_bounded(const std::string &text, const std::string &lead) {
        if (text.compare(0, lead.size(), lead) != 0)
            return;
        fuzz::check(text.size() <= lead.size() + kMaxFieldNameLength + 2,
                    "a diagnostic names more than 126 characters");
    }
    std::vector<std::string> &events_;
};

void append_number(std::string &out, int32_t value) {
    out += std::to_string(value);
    out += ' ';
}

void append_text(std::string &out, const char *text) {
    if (text == nullptr) {
        out += "absent ";
        return;
    }
    size_t length = strlen(text);
    fuzz::check(length <= kMaxValueLength, "a text longer than 20478 bytes");
    out += std::to_string(length);
    out += ':';
    out.append(text, length);
    out += ' ';
}

bool all_zero(const uint8_t *bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// The message as it would be sent, checked against the limits.
std::string describe_message(MessageAssembler &assembler) {
    const OrlEvtMessage &m = *assembler.record();
    fuzz::check(m.evtm_severity[3] == '\0', "the severity is not ended within its field");
    fuzz::check(all_zero(m.evtm_reserved1, sizeof m.evtm_reserved1), "the first reserved area was written");
    fuzz::check(all_zero(m.evtm_reserved2, sizeof m.evtm_reserved2), "the second reserved area was written");
    fuzz::check(m.evtm_text != nullptr, "the message text is absent");
    fuzz::check(assembler.target_node() != nullptr, "no target node");
    std::string out = "message ";
    for (int32_t value :
         {m.evtm_time, m.evtm_msgnum, m.evtm_color, m.evtm_attrib, m.evtm_token, m.evtm_flags, m.evtm_type})
        append_number(out, value);
    out.append(m.evtm_severity, sizeof m.evtm_severity);
    out += ' ';
    const char *const *texts = evtm_text_references(m);
    for (size_t i = 0; i < EVTM_TEXT_FIELDS; ++i)
        append_text(out, texts[i]);
    out += "to ";
    append_text(out, assembler.target_node());
    return out;
}

// Where the one assembler's diagnostics go: the current run's recorder, or
// nowhere while it is brought back to a fresh message.
class Forwarder : public Reporter {
public:
    void report(EventType type, const std::string &text) override {
        if (to_ != nullptr)
            to_->report(type, text);
    }
    Reporter *to_ = nullptr;
};

Forwarder g_forwarder;

enum class Copies { pool, allocated, allocated_some_fail };

// One assembler of each kind serves every run: the pooled one is large, and
// making one per run would cost most of the time. Between runs it is
// brought to a fresh message the way the input would: line ends until the
// message that is under way, if any, has been sent. A run that starts with
// anything left over from the one before would differ from the others and
// be reported.
MessageAssembler &assembler_for(Copies copies) {
    static MessageAssembler *pooled = new MessageAssembler(g_forwarder);
    static MessageAssembler *allocating = new MessageAssembler(g_forwarder, counting_allocate);
    g_every_nth_copy_fails = copies == Copies::allocated_some_fail ? kEveryNthCopyFails : 0;
    return copies == Copies::pool ? *pooled : *allocating;
}

void bring_to_fresh_message(MessageAssembler &assembler) {
    g_forwarder.to_ = nullptr;
    const char line_end = '\n';
    for (int i = 0; i < 2; ++i) {
        bool message_ended = false;
        assembler.feed(&line_end, 1, &message_ended);
        if (message_ended) {
            assembler.finish_message(0);
            return;
        }
    }
    fuzz::fail("two line ends did not end a message");
}

// One worker's life over a sequence of text pieces.
class Run {
public:
    Run(std::vector<std::string> &events, Copies copies)
        : recorder_(events), assembler_(assembler_for(copies)), counted_(copies != Copies::pool), events_(events) {
        bring_to_fresh_message(assembler_);
        g_forwarder.to_ = &recorder_;
        g_copies_in_message = 0;
        g_copies_asked = 0;
    }
    ~Run() { g_forwarder.to_ = nullptr; }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    void deliver(const char *text, size_t size) {
        size_t done = 0;
        while (done < size) {
            bool message_ended = false;
            size_t took = assembler_.feed(text + done, size - done, &message_ended);
            fuzz::check(took > 0 && took <= size - done, "feed took no bytes or more than it was given");
            done += took;
            if (message_ended)
                send();
        }
    }

private:
    // Every fourth send fails, so that the error line shows up as well.
    void send() {
        fuzz::check(!counted_ || g_copies_in_message <= kValueSlots, "more than 22 values in one message");
        events_.push_back(describe_message(assembler_));
        recorder_.message_sent();
        int result = (++sends_ % 4 == 0) ? -1004 : 0;
        assembler_.finish_message(result);
        g_copies_in_message = 0;
    }

    Recorder recorder_;
    MessageAssembler &assembler_;
    bool counted_;
    std::vector<std::string> &events_;
    size_t sends_ = 0;
};

// Text mode as a plain rule: the input ends at the first 0x1A where that
// byte ends it, and a CR directly followed by an LF is dropped.
std::string model_text(const uint8_t *data, size_t size, bool ctrl_z_ends_input) {
    const char *raw = reinterpret_cast<const char *>(data);
    size_t end = size;
    if (ctrl_z_ends_input) {
        const void *ctrl_z = memchr(raw, kCtrlZ, size);
        if (ctrl_z != nullptr)
            end = static_cast<size_t>(static_cast<const char *>(ctrl_z) - raw);
    }
    std::string text;
    for (size_t i = 0; i < end; ++i) {
        if (raw[i] == '\r' && i + 1 < end && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    return text;
}

// The model's text handed on a line at a time, at most 4 KiB at once: cuts
// of its own, unlike those of the raw pieces.
// Every line that has ended and holds no tab sends a message.
size_t message_ending_lines(const std::string &text) {
    size_t count = 0;
    bool tab_seen = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            count += tab_seen ? 0 : 1;
            tab_seen = false;
        } else if (c == '\t') {
            tab_seen = true;
        }
    }
    return count;
}

std::vector<std::string> events_from_model(const std::string &text, Copies copies) {
    std::vector<std::string> events;
    Run run(events, copies);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t limit = text.size() - begin;
        if (limit > kModelSlice)
            limit = kModelSlice;
        size_t piece = 0;
        while (piece < limit) {
            char c = text[begin + piece++];
            if (c == '\r' || c == '\n')
                break;
        }
        run.deliver(text.data() + begin, piece);
        begin += piece;
    }
    size_t messages = 0;
    for (const std::string &event : events)
        messages += event.compare(0, 8, "message ") == 0 ? 1 : 0;
    fuzz::check(messages == message_ending_lines(text), "not one message per line without a tab");
    return events;
}

// The raw bytes through the real filter, in the given pieces, each read and
// translated in place as the shared input does: the raw bytes one byte into
// a block, the text starting at that byte when a CR is held over.
std::vector<std::string> events_through_filter(const uint8_t *data, size_t size, bool ctrl_z_ends_input,
                                               fuzz::Cutting cutting, Copies copies) {
    std::vector<std::string> events;
    Run run(events, copies);
    TextModeFilter filter(ctrl_z_ends_input);
    fuzz::PieceHolder block(size + 1);
    fuzz::PieceHolder text_piece(size + 1);
    bool ended = false;
    size_t offset = 0;
    for (size_t piece : fuzz::piece_sizes(cutting, data, size)) {
        char *raw = block.hold(data + offset, piece);
        char *out = filter.cr_pending() ? raw - 1 : raw;
        size_t written = filter.translate(raw, piece, out, &ended);
        fuzz::check(written <= piece + 1, "the filter wrote more than a piece and a pending CR");
        run.deliver(text_piece.hold(out, written), written);
        offset += piece;
        if (ended)
            break;
    }
    if (!ended) {
        char last[1];
        size_t written = filter.finish(last);
        run.deliver(text_piece.hold(last, written), written);
    }
    return events;
}

void report_difference(const std::vector<std::string> &expected, const std::vector<std::string> &got) {
    size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i])
        ++i;
    fprintf(stderr, "first difference at event %zu of %zu / %zu\n", i, expected.size(), got.size());
    if (i < expected.size())
        fprintf(stderr, "expected: %.300s\n", expected[i].c_str());
    if (i < got.size())
        fprintf(stderr, "got:      %.300s\n", got[i].c_str());
}

void expect_same(const std::vector<std::string> &expected, const std::vector<std::string> &got, const char *what) {
    if (got == expected)
        return;
    report_difference(expected, got);
    fuzz::fail(what);
}

const char *copies_name(Copies copies) {
    return copies == Copies::pool        ? "pooled copies"
           : copies == Copies::allocated ? "allocated copies"
                                         : "copies that may fail";
}

// The model's text, then the raw bytes through the filter in each cutting.
void check_cuttings(const uint8_t *data, size_t size, bool ctrl_z_ends_input, Copies copies,
                    const std::vector<std::string> &expected) {
    for (fuzz::Cutting cutting : fuzz::kCuttings) {
        if (!fuzz::worth_cutting(cutting, size))
            continue;
        if (copies != Copies::pool && cutting != fuzz::Cutting::derived)
            continue;  // the pooled assembler, the worker's own, gets every cutting
        std::vector<std::string> got = events_through_filter(data, size, ctrl_z_ends_input, cutting, copies);
        if (got != expected) {
            fprintf(stderr, "0x1A %s, %s pieces, %s\n", ctrl_z_ends_input ? "ends the input" : "is data",
                    fuzz::cutting_name(cutting), copies_name(copies));
            expect_same(expected, got, "the pieces changed the messages or diagnostics");
        }
    }
}

}  // namespace

// C linkage: the fuzzer finds it by this name, namespace or not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (bool ctrl_z_ends_input : {false, true}) {
        const std::string text = model_text(data, size, ctrl_z_ends_input);
        std::vector<std::string> pooled = events_from_model(text, Copies::pool);
        check_cuttings(data, size, ctrl_z_ends_input, Copies::pool, pooled);
        expect_same(pooled, events_from_model(text, Copies::allocated),
                    "pooled and allocated copies make different messages");
        check_cuttings(data, size, ctrl_z_ends_input, Copies::allocated_some_fail,
                       events_from_model(text, Copies::allocated_some_fail));
    }
    return 0;
}

}  // namespace brisko
