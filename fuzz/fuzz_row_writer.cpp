// One row of the log file from any message and action record: numbers of
// any value, single characters of any byte, texts of any length (empty and
// absent ones included), with LF or CR LF as the line end. The row must equal
// a plain model built with printf, and, checked on its own:
// - it ends with the line end, and holds no other CR or LF unless a single
//   character brought one;
// - it holds exactly 47 tabs when no single character is a tab;
// - its first column is the identifier, at least eight digits;
// - no text column holds a tab, CR or LF (each byte of a text gives one byte).
// Appended to any content (a row cut short, bytes of another writer) as the
// module appends it, after the mend for the content's tail and the header
// when one is owed, the row begins a line, the file ends whole, and the
// identifier scan finds the row's identifier as well as whatever it found
// before (a bare digit run at the end included, which the mend closes).
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "exit_module/row_format.h"
#include "fuzz/chunking.h"

namespace {

const size_t kLongestText = 512;

// Texts on the heap, each exactly as long as its bytes and their zero, so
// that a read past the end of one is caught.
class Texts {
public:
    const char *make(FuzzedDataProvider &input) {
        if (input.ConsumeBool())
            return nullptr;
        std::string bytes = input.ConsumeRandomLengthString(kLongestText);
        std::unique_ptr<char[]> text(new char[bytes.size() + 1]);
        memcpy(text.get(), bytes.data(), bytes.size());
        text[bytes.size()] = '\0';
        owned_.push_back(std::move(text));
        return owned_.back().get();
    }

private:
    std::vector<std::unique_ptr<char[]>> owned_;
};

// A single character: often one of the bytes that matter to the row's shape.
char make_character(FuzzedDataProvider &input) {
    const char kShapers[] = {'\t', '\n', '\r', '\0', 'Y', 'N'};
    if (input.ConsumeBool())
        return kShapers[input.ConsumeIntegralInRange<size_t>(0, sizeof kShapers - 1)];
    return static_cast<char>(input.ConsumeIntegral<uint8_t>());
}

void fill_held(FuzzedDataProvider &input, char *field, size_t width) {
    std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, width));
    memset(field, 0, width);
    memcpy(field, bytes.data(), bytes.size());
}

void make_records(FuzzedDataProvider &input, Texts &texts, OrlEvtMessage &m, OrlEvtAction &a) {
    memset(&m, 0, sizeof m);
    memset(&a, 0, sizeof a);
    // A time of 0 is common: the call time stands in for it.
    m.evtm_time = input.ConsumeBool() ? 0 : input.ConsumeIntegral<int32_t>();
    for (int32_t *field : {&m.evtm_msgnum, &m.evtm_color, &m.evtm_attrib, &m.evtm_token, &m.evtm_flags, &m.evtm_type,
                           &a.evtact_token, &a.evtact_seqno, &a.evtact_cr_ti, &a.evtact_up_ti, &a.evtact_cond_rc,
                           &a.evtact_color, &a.evtact_attrib, &a.evtact_flags})
        *field = input.ConsumeIntegral<int32_t>();
    // The message's severity keeps its zero, as the host promises; the
    // action's held texts may fill their fields.
    fill_held(input, m.evtm_severity, sizeof m.evtm_severity - 1);
    fill_held(input, a.evtact_keyword, sizeof a.evtact_keyword);
    fill_held(input, a.evtact_severity, sizeof a.evtact_severity);
    fill_held(input, a.evtact_short_text, sizeof a.evtact_short_text);
    for (char *field : {&a.evtact_quiet, &a.evtact_audit, &a.evtact_simul, &a.evtact_status, &a.evtact_cond_op})
        *field = make_character(input);
    for (const char **field :
         {&m.evtm_text,     &m.evtm_node,        &m.evtm_user,      &m.evtm_category, &m.evtm_source,
          &m.evtm_station,  &m.evtm_workload,    &m.evtm_pinfo,     &m.evtm_bindata,  &m.evtm_device,
          &m.evtm_udata,    &m.evtm_tag,         &a.evtact_node,    &a.evtact_user,   &a.evtact_cr_id,
          &a.evtact_up_id,  &a.evtact_dest_node, &a.evtact_station, &a.evtact_text,   &a.evtact_category,
          &a.evtact_source, &a.evtact_runid,     &a.evtact_runpw})
        *field = texts.make(input);
}

// The model.
void model_number(std::string &row, int32_t value) {
    char text[16];
    snprintf(text, sizeof text, "\t%d", static_cast<int>(value));
    row += text;
}

void model_text(std::string &row, const char *text, size_t width = SIZE_MAX) {
    row += '\t';
    for (size_t i = 0; text != nullptr && i < width && text[i] != '\0'; ++i) {
        char c = text[i];
        bool becomes_space = c == '\r' || c == '\n' || c == '\t' || c == '\b' || c == '\f';
        row += becomes_space ? ' ' : c;
    }
}

void model_character(std::string &row, char c, const std::string &line_end) {
    row += '\t';
    if (c == '\n')
        row += line_end;  // as a file in text mode stores a line feed
    else
        row += c;
}

std::string model_row(uint32_t identifier, const OrlEvtMessage &m, const OrlEvtAction &a, int32_t call_time,
                      const std::string &line_end) {
    char first[16];
    snprintf(first, sizeof first, "%08lu", static_cast<unsigned long>(identifier));
    std::string row = first;
    for (int32_t value : {m.evtm_time != 0 ? m.evtm_time : call_time, m.evtm_msgnum, m.evtm_color, m.evtm_attrib,
                          m.evtm_token, m.evtm_flags, m.evtm_type})
        model_number(row, value);
    model_text(row, m.evtm_severity, sizeof m.evtm_severity);
    for (const char *text : {m.evtm_text, m.evtm_node, m.evtm_user, m.evtm_category, m.evtm_source, m.evtm_station,
                             m.evtm_workload, m.evtm_pinfo, m.evtm_bindata, m.evtm_device, m.evtm_udata, m.evtm_tag})
        model_text(row, text);
    for (int32_t value : {a.evtact_token, a.evtact_seqno, a.evtact_cr_ti, a.evtact_up_ti})
        model_number(row, value);
    for (const char *text : {a.evtact_node, a.evtact_user, a.evtact_cr_id, a.evtact_up_id})
        model_text(row, text);
    for (int32_t value : {a.evtact_cond_rc, a.evtact_color, a.evtact_attrib, a.evtact_flags})
        model_number(row, value);
    model_text(row, a.evtact_keyword, sizeof a.evtact_keyword);
    model_text(row, a.evtact_severity, sizeof a.evtact_severity);
    for (char c : {a.evtact_quiet, a.evtact_audit, a.evtact_simul, a.evtact_status, a.evtact_cond_op})
        model_character(row, c, line_end);
    model_text(row, a.evtact_short_text, sizeof a.evtact_short_text);
    for (const char *text : {a.evtact_dest_node, a.evtact_station, a.evtact_text, a.evtact_category, a.evtact_source,
                             a.evtact_runid, a.evtact_runpw})
        model_text(row, text);
    return row + line_end;
}

// The row's shape, without the model.
void check_shape(const std::string &row, uint32_t identifier, const OrlEvtAction &a, const std::string &line_end) {
    const char characters[] = {a.evtact_quiet, a.evtact_audit, a.evtact_simul, a.evtact_status, a.evtact_cond_op};
    auto characters_hold = [&characters](char c) { return std::count(characters, characters + sizeof characters, c); };
    fuzz::check(row.size() >= line_end.size() &&
                    row.compare(row.size() - line_end.size(), line_end.size(), line_end) == 0,
                "the row does not end with the line end");
    if (characters_hold('\t') == 0)
        fuzz::check(std::count(row.begin(), row.end(), '\t') == 47, "not 47 tabs in a row");
    fuzz::check(std::count(row.begin(), row.end(), '\0') == characters_hold('\0'),
                "a zero byte in the row that no single character brought");
    if (characters_hold('\t') + characters_hold('\n') + characters_hold('\r') != 0)
        return;
    std::string body = row.substr(0, row.size() - line_end.size());
    fuzz::check(body.find_first_of("\r\n") == std::string::npos, "a CR or LF inside the row");
    char first[16];
    snprintf(first, sizeof first, "%08lu\t", static_cast<unsigned long>(identifier));
    fuzz::check(body.compare(0, strlen(first), first) == 0, "the first column is not the identifier");
}

kestrow::RowBuffer g_buffer;  // reused from row to row, as the module does

uint32_t highest_in(const std::string &content, uint32_t start = 0) {
    kestrow::IdentifierScan scan;
    scan.last_identifier = start;
    kestrow::scan_bytes(scan, content.data(), content.size());
    return scan.last_identifier;
}

void check_append_after(const std::string &before, bool with_header, uint32_t identifier, const OrlEvtMessage &m,
                        const OrlEvtAction &a, int32_t call_time, const std::string &line_end) {
    kestrow::IdentifierScan scan;
    kestrow::scan_bytes(scan, before.data(), before.size());
    const kestrow::FileTail tail = kestrow::tail_of(scan);

    g_buffer.line_end = line_end.c_str();
    kestrow::clear(g_buffer);
    bool formatted = kestrow::append_tail_mend(g_buffer, tail) && (!with_header || kestrow::append_header(g_buffer));
    size_t row_start = before.size() + g_buffer.size;
    formatted = formatted && kestrow::append_row(g_buffer, identifier, m, a, call_time);
    g_buffer.line_end = platform::kLogLineEnd;
    fuzz::check(formatted, "the mend, header and row were not formatted");
    const std::string after = before + std::string(g_buffer.data.get(), g_buffer.size);

    fuzz::check(row_start == 0 || after[row_start - 1] == '\n', "the row does not begin a line");
    kestrow::FileTail end = kestrow::tail_after(tail, g_buffer.data.get(), g_buffer.size);
    fuzz::check(!end.mid_line && !end.digit_run_pending, "the file does not end whole after the row");
    uint32_t expected = highest_in(before + "#");  // a bare digit run at the end counts once closed
    if (identifier > expected)
        expected = identifier;
    fuzz::check(highest_in(after) == expected, "the scan does not find the row's identifier, or finds another");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string line_end = input.ConsumeBool() ? "\r\n" : "\n";
    const uint32_t identifier = input.ConsumeIntegral<uint32_t>();
    const int32_t call_time = input.ConsumeIntegral<int32_t>();
    Texts texts;
    // The records on the heap too, so that a read past either is caught.
    std::unique_ptr<OrlEvtMessage> message(new OrlEvtMessage);
    std::unique_ptr<OrlEvtAction> action(new OrlEvtAction);
    make_records(input, texts, *message, *action);

    g_buffer.line_end = line_end.c_str();
    size_t row_size = kestrow::format_row(g_buffer, identifier, *message, *action, call_time);
    g_buffer.line_end = platform::kLogLineEnd;
    fuzz::check(row_size != 0 && row_size == g_buffer.size, "no row, or a size other than the buffer's");
    std::string row(g_buffer.data.get(), g_buffer.size);
    check_shape(row, identifier, *action, line_end);
    if (row != model_row(identifier, *message, *action, call_time, line_end)) {
        fprintf(stderr, "row:   %s\nmodel: %s\n", row.c_str(),
                model_row(identifier, *message, *action, call_time, line_end).c_str());
        fuzz::fail("the row differs from the model");
    }

    const bool with_header = input.ConsumeBool();
    check_append_after(input.ConsumeRemainingBytesAsString(), with_header, identifier, *message, *action, call_time,
                       line_end);
    return 0;
}
