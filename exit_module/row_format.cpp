#include "exit_module/row_format.h"

#include <string.h>

#include <new>

namespace kestrow {

namespace {

// Header lines without their line ends; the column-header line is the last.
const char *const kHeaderLines[] = {
    "# kestrow.dll generated file",
    "# written by the Kestrow exit module; one row per action of the event manager",
    "# fields are delimited with TABS, all tabs are removed within messages.",
    "# UniqueInternalID\tevtm_time\tevtm_msgnum\tevtm_color\tevtm_attrib\tevtm_token\tevtm_flags\tevtm_type"
    "\tevtm_severity\tevtm_text\tevtm_node\tevtm_user\tevtm_category\tevtm_source\tevtm_station\tevtm_workload"
    "\tevtm_pinfo\tevtm_bindata\tevtm_device\tevtm_udata\tevtm_tag"
    "\tevtact_token\tevtact_seqno\tevtact_cr_ti\tevtact_up_ti\tevtact_node\tevtact_user\tevtact_cr_id"
    "\tevtact_up_id\tevtact_cond_rc\tevtact_color\tevtact_attrib\tevtact_flags\tevtact_keyword\tevtact_severity"
    "\tevtact_quiet\tevtact_audit\tevtact_simul\tevtact_status\tevtact_cond_op\tevtact_dest_node\tevtact_station"
    "\tevtact_text\tevtact_category\tevtact_source\tevtact_runid\tevtact_runpw",
};

// The row's fixed part at its largest, line ends apart: 17 numbers of up to
// 11 bytes, 47 tabs and the held texts (16 + 4 + 4 + 3). Six line ends may
// come on top: the five single characters and the closing one.
const size_t kRowFixedRoom = 17 * 11 + 47 + 27;
const size_t kRowLineEnds = 6;

const int kReferencedTexts = EVTM_TEXT_FIELDS + 11;

// Carriage return, line feed, tab, backspace and form feed: bits 13, 10, 9,
// 8 and 12.
const unsigned kBecomesSpaceMask = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 13);

inline char sanitised(char c) {
    unsigned byte = static_cast<unsigned char>(c);
    return byte <= 13 && ((kBecomesSpaceMask >> byte) & 1u) != 0 ? ' ' : c;
}

const uint64_t kEachByte = 0x0101010101010101ull;
const uint64_t kEachHighBit = 0x8080808080808080ull;

// Nonzero when one of the eight bytes of `word` is below 14 (the bytes
// that may become spaces are); zero for most words of a text.
inline uint64_t may_hold_control_byte(uint64_t word) {
    return (word - kEachByte * 14) & ~word & kEachHighBit;
}

inline uint64_t load_word(const char *from) {
    uint64_t word;
    memcpy(&word, from, sizeof word);
    return word;
}

inline void store_sanitised_word(char *to, uint64_t word) {
    memcpy(to, &word, sizeof word);
    if (may_hold_control_byte(word) != 0) {
        for (int j = 0; j < 8; ++j)
            to[j] = sanitised(to[j]);
    }
}

// Writes `count` bytes of `text`, sanitised, at `out`; returns the end.
// Eight bytes at a time, all within the text: the last word overlaps the
// one before it rather than reading beyond the end.
inline char *put_text(char *out, const char *text, size_t count) {
    if (count < 8) {
        for (size_t i = 0; i < count; ++i)
            out[i] = sanitised(text[i]);
        return out + count;
    }
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        store_sanitised_word(out + i, load_word(text + i));
    if (i != count)
        store_sanitised_word(out + count - 8, load_word(text + count - 8));
    return out + count;
}

// Held texts are a few bytes long: a plain loop beats a library call.
inline size_t held_length(const char *field, size_t width) {
    size_t length = 0;
    while (length < width && field[length] != '\0')
        ++length;
    return length;
}

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline int digit_count(uint32_t value) {
    if (value < 10)
        return 1;
    if (value < 100)
        return 2;
    if (value < 1000)
        return 3;
    if (value < 10000)
        return 4;
    if (value < 100000)
        return 5;
    if (value < 1000000)
        return 6;
    if (value < 10000000)
        return 7;
    if (value < 100000000)
        return 8;
    return value < 1000000000 ? 9 : 10;
}

inline void put_digit_pair(char *at, uint32_t value) {  // value < 100
    memcpy(at, kDigitPairs + value * 2, 2);
}

// The decimal digits of `value`, exactly `count` of them, at `out`. Four
// digits per division step, their two pairs independent of each other.
inline char *put_digits(char *out, uint32_t value, int count) {
    char *p = out + count;
    while (value >= 10000) {
        uint32_t block = value % 10000;
        value /= 10000;
        p -= 4;
        put_digit_pair(p, block / 100);
        put_digit_pair(p + 2, block % 100);
    }
    if (value >= 100) {
        p -= 2;
        put_digit_pair(p, value % 100);
        value /= 100;
    }
    if (value >= 10)
        put_digit_pair(p - 2, value);
    else
        p[-1] = static_cast<char>('0' + value);
    return out + count;
}

// "%08lu": at least eight digits, zero-filled on the left.
inline char *put_identifier(char *out, uint32_t value) {
    int count = digit_count(value);
    for (int pad = count; pad < 8; ++pad)
        *out++ = '0';
    return put_digits(out, value, count);
}

// "\t%d".
inline char *put_tab_integer(char *out, int32_t value) {
    *out++ = '\t';
    if (static_cast<uint32_t>(value) < 10) {  // the common flags and counts
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    return put_digits(out, magnitude, digit_count(magnitude));
}

inline char *put_tab_text(char *out, const char *text, size_t length) {
    *out++ = '\t';
    return put_text(out, text, length);
}

// "\t%c": the byte itself; only a line feed becomes the line end, as the
// text mode of the file would store it.
inline char *put_tab_character(char *out, char c, const char *line_end, size_t line_end_size) {
    *out++ = '\t';
    if (c == '\n') {
        memcpy(out, line_end, line_end_size);
        return out + line_end_size;
    }
    *out++ = c;
    return out;
}

}  // namespace

void clear(RowBuffer &buffer) {
    buffer.size = 0;
}

bool reserve_more(RowBuffer &buffer, size_t more) {
    if (more <= buffer.capacity - buffer.size)
        return true;
    if (more > SIZE_MAX / 2 - buffer.size)
        return false;
    size_t wanted = buffer.size + more;
    size_t capacity = buffer.capacity < 4096 ? 4096 : buffer.capacity;
    while (capacity < wanted)
        capacity *= 2;
    std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
    if (!grown)
        return false;
    if (buffer.size != 0)
        memcpy(grown.get(), buffer.data.get(), buffer.size);
    buffer.data = std::move(grown);
    buffer.capacity = capacity;
    return true;
}

bool append_bytes(RowBuffer &buffer, const char *bytes, size_t count) {
    if (!reserve_more(buffer, count))
        return false;
    memcpy(buffer.data.get() + buffer.size, bytes, count);
    buffer.size += count;
    return true;
}

bool append_tail_mend(RowBuffer &buffer, const FileTail &tail) {
    if (!tail.mid_line && !tail.digit_run_pending)
        return true;
    size_t line_end_size = strlen(buffer.line_end);
    if (!reserve_more(buffer, 1 + line_end_size))
        return false;
    if (tail.digit_run_pending)
        append_bytes(buffer, "#", 1);
    append_bytes(buffer, buffer.line_end, line_end_size);
    return true;
}

bool append_header(RowBuffer &buffer) {
    size_t line_end_size = strlen(buffer.line_end);
    size_t total = 0;
    for (const char *line : kHeaderLines)
        total += strlen(line) + line_end_size;
    if (!reserve_more(buffer, total))
        return false;
    for (const char *line : kHeaderLines) {
        append_bytes(buffer, line, strlen(line));
        append_bytes(buffer, buffer.line_end, line_end_size);
    }
    return true;
}

bool append_column(RowBuffer &buffer, const char *text, size_t field_width) {
    size_t length = 0;
    if (text != nullptr)
        length = field_width == SIZE_MAX ? strlen(text) : held_length(text, field_width);
    if (length == SIZE_MAX || !reserve_more(buffer, length + 1))
        return false;
    char *out = buffer.data.get() + buffer.size;
    buffer.size = static_cast<size_t>(put_tab_text(out, text, length) - buffer.data.get());
    return true;
}

bool append_row(RowBuffer &buffer, uint32_t identifier, const OrlEvtMessage &message, const OrlEvtAction &action,
                int32_t call_time) {
    const char *const *message_texts = evtm_text_references(message);
    const char *const texts[kReferencedTexts] = {
        message_texts[0],  message_texts[1],  message_texts[2],  message_texts[3],   message_texts[4],
        message_texts[5],  message_texts[6],  message_texts[7],  message_texts[8],   message_texts[9],
        message_texts[10], message_texts[11], action.evtact_node, action.evtact_user, action.evtact_cr_id,
        action.evtact_up_id, action.evtact_dest_node, action.evtact_station, action.evtact_text,
        action.evtact_category, action.evtact_source, action.evtact_runid, action.evtact_runpw};
    // Measured once, so that the room is made in one step and every byte
    // below is written without a further check.
    const char *line_end = buffer.line_end;
    size_t line_end_size = strlen(line_end);
    if (line_end_size > 16)
        return false;
    size_t lengths[kReferencedTexts];
    size_t room = kRowFixedRoom + kRowLineEnds * line_end_size;
    for (int i = 0; i < kReferencedTexts; ++i) {
        lengths[i] = texts[i] != nullptr ? strlen(texts[i]) : 0;
        if (lengths[i] > SIZE_MAX / 4 - room)
            return false;
        room += lengths[i];
    }
    if (!reserve_more(buffer, room))
        return false;

    char *out = buffer.data.get() + buffer.size;
    out = put_identifier(out, identifier);
    out = put_tab_integer(out, message.evtm_time != 0 ? message.evtm_time : call_time);
    out = put_tab_integer(out, message.evtm_msgnum);
    out = put_tab_integer(out, message.evtm_color);
    out = put_tab_integer(out, message.evtm_attrib);
    out = put_tab_integer(out, message.evtm_token);
    out = put_tab_integer(out, message.evtm_flags);
    out = put_tab_integer(out, message.evtm_type);
    out = put_tab_text(out, message.evtm_severity, held_length(message.evtm_severity, sizeof message.evtm_severity));
    int t = 0;
    for (; t < EVTM_TEXT_FIELDS; ++t)
        out = put_tab_text(out, texts[t], lengths[t]);

    out = put_tab_integer(out, action.evtact_token);
    out = put_tab_integer(out, action.evtact_seqno);
    out = put_tab_integer(out, action.evtact_cr_ti);
    out = put_tab_integer(out, action.evtact_up_ti);
    for (int last = t + 4; t < last; ++t)  // node, user, cr_id, up_id
        out = put_tab_text(out, texts[t], lengths[t]);

    out = put_tab_integer(out, action.evtact_cond_rc);
    out = put_tab_integer(out, action.evtact_color);
    out = put_tab_integer(out, action.evtact_attrib);
    out = put_tab_integer(out, action.evtact_flags);
    out = put_tab_text(out, action.evtact_keyword, held_length(action.evtact_keyword, sizeof action.evtact_keyword));
    out = put_tab_text(out, action.evtact_severity,
                       held_length(action.evtact_severity, sizeof action.evtact_severity));
    out = put_tab_character(out, action.evtact_quiet, line_end, line_end_size);
    out = put_tab_character(out, action.evtact_audit, line_end, line_end_size);
    out = put_tab_character(out, action.evtact_simul, line_end, line_end_size);
    out = put_tab_character(out, action.evtact_status, line_end, line_end_size);
    out = put_tab_character(out, action.evtact_cond_op, line_end, line_end_size);

    out = put_tab_text(out, action.evtact_short_text,
                       held_length(action.evtact_short_text, sizeof action.evtact_short_text));
    for (; t < kReferencedTexts; ++t)  // dest_node .. runpw
        out = put_tab_text(out, texts[t], lengths[t]);
    memcpy(out, line_end, line_end_size);
    out += line_end_size;
    buffer.size = static_cast<size_t>(out - buffer.data.get());
    return true;
}

size_t format_row(RowBuffer &buffer, uint32_t identifier, const OrlEvtMessage &message, const OrlEvtAction &action,
                  int32_t call_time) {
    clear(buffer);
    return append_row(buffer, identifier, message, action, call_time) ? buffer.size : 0;
}

size_t format_header(RowBuffer &buffer) {
    clear(buffer);
    return append_header(buffer) ? buffer.size : 0;
}

}  // namespace kestrow
