#include "submitter/message_assembler.h"

#include <string.h>

#include "shared/event_reporter.h"
#include "shared/text.h"

namespace brisko {

const char kLocalHostName[] = "localhost";
const char kEmptyMessageText[] = "<empty>";

namespace {

const size_t kNoZeroByte = static_cast<size_t>(-1);

template <typename T>
T &field_at(OrlEvtMessage &record, size_t offset) {
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(&record) + offset);
}

}  // namespace

MessageAssembler::MessageAssembler(Reporter &reporter, CopyAllocator allocate)
    : reporter_(reporter), allocate_(allocate), slots_used_(0), pool_used_(0), conversion_count_(0) {
    for (size_t i = 0; i < kKeywordCount; ++i) {
        const Keyword &keyword = kKeywordTable[i];
        switch (keyword.action) {
        case KeywordAction::text:
            destinations_[i] = &field_at<const char *>(record_, keyword.offset);
            break;
        case KeywordAction::target_node:
            destinations_[i] = &target_node_;
            break;
        case KeywordAction::signed_decimal:
        case KeywordAction::integer:
        case KeywordAction::severity:
            destinations_[i] = &converted_texts_[i];
            conversions_[conversion_count_++] = &keyword;
            break;
        }
    }
    start_fresh_message();
}

MessageAssembler::~MessageAssembler() {
    release_copies();
}

// The copy of the value just gathered (its `length` bytes and a zero);
// nullptr when no memory can be had.
inline char *MessageAssembler::copy_value(const char *value, size_t length) {
    if (allocate_ == nullptr) {
        pool_used_ += length + 1;  // the value already stands where its copy goes
        value_ = pool_ + pool_used_;
        return const_cast<char *>(value);
    }
    char *copy = allocate_(length + 1);
    if (copy != nullptr)
        memcpy(copy, value, length + 1);
    return copy;
}

void MessageAssembler::release_copies() {
    if (allocate_ != nullptr) {
        for (size_t i = 0; i < slots_used_; ++i)
            delete[] slots_[i];
    }
    slots_used_ = 0;
    pool_used_ = 0;
    value_ = pool_;
}

void MessageAssembler::start_fresh_message() {
    release_copies();
    memset(&record_, 0, sizeof record_);
    record_.evtm_text = kEmptyMessageText;
    target_node_ = kLocalHostName;
    for (size_t i = 0; i < conversion_count_; ++i)
        converted_texts_[conversions_[i] - kKeywordTable] = "";
    start_line();
    warned_name_too_long_ = false;
    warned_value_too_long_ = false;
    warned_slots_used_up_ = false;
    message_ready_ = false;
    message_begun_ = false;
}

void MessageAssembler::warn(const std::string &text) {
    reporter_.report(EventType::warning, text);
}

void MessageAssembler::start_line() {
    mode_ = Mode::name;
    name_length_ = 0;
    name_text_length_ = kNoZeroByte;
    value_length_ = 0;
    value_text_length_ = 0;
    value_text_ended_ = false;
}

size_t MessageAssembler::feed(const char *bytes, size_t count, bool *message_ended) {
    *message_ended = false;
    const char *const end = bytes + count;
    for (size_t i = 0; i < count; ++i) {
        if (mode_ == Mode::name && name_length_ == 0) {
            const size_t whole = take_whole_field_lines(bytes + i, end);
            if (whole != 0) {
                i += whole - 1;
                continue;
            }
        }
        char c = bytes[i];
        if (mode_ == Mode::name) {
            if (c == '\t') {
                mode_ = Mode::value;
            } else if (text::is_line_end(c)) {
                convert_fields();
                *message_ended = true;
                message_ready_ = true;
                return i + 1;
            } else {
                i += append_name_run(bytes + i, count - i) - 1;
            }
        } else if (text::is_line_end(c)) {
            complete_field_line();
        } else {
            i += append_value_run(bytes + i, count - i) - 1;
        }
    }
    if (count > 0)
        message_begun_ = true;
    return count;
}

// Most field lines lie whole in the bytes at hand, with a name and a value
// within their limits and no zero byte: such a line is taken here in one
// go, its name looked up where it stands and its value gathered straight
// into the pool. Returns the bytes taken with the line end; 0 leaves every
// other line, and a message-ending one, to the byte-wise state above.
inline size_t MessageAssembler::take_whole_field_line(const char *line, const char *end) {
    if (slots_used_ == kValueSlots)
        return 0;
    const text::FieldLineEnds ends = text::find_field_line_ends(line, end);
    const char *tab = ends.name_end;
    if (tab == nullptr || *tab != '\t')
        return 0;
    const size_t name_length = static_cast<size_t>(tab - line);
    const char *value = tab + 1;
    const char *text_end = ends.text_end;
    if (name_length > kMaxFieldNameLength || text_end == nullptr || *text_end == '\0')
        return 0;
    const size_t length = static_cast<size_t>(text_end - value);
    if (length > kMaxValueLength)
        return 0;
    copy_into_pool(value, length, end);
    store_field(line, name_length, length);
    return static_cast<size_t>(text_end + 1 - line);
}

// Gathers the `length` bytes at `value` and a zero at value_. Most values
// are short: those are moved as one fixed block, which the pool always has
// room for, instead of a copy whose length decides its path (a jump that
// random lengths mispredict more often than not).
inline void MessageAssembler::copy_into_pool(const char *value, size_t length, const char *end) {
    const size_t kBlock = 32;
    if (length < kBlock && static_cast<size_t>(end - value) >= kBlock)
        memcpy(value_, value, kBlock);
    else
        memcpy(value_, value, length);
    value_[length] = '\0';
}

// As many whole field lines as follow one another: one call per message,
// not per line.
size_t MessageAssembler::take_whole_field_lines(const char *line, const char *end) {
    const char *at = line;
    while (const size_t taken = take_whole_field_line(at, end))
        at += taken;
    return static_cast<size_t>(at - line);
}

// Takes the bytes of the name up to the next tab or line end in one go,
// noting where a zero byte ends the name's text.
size_t MessageAssembler::append_name_run(const char *bytes, size_t count) {
    const char *end = bytes + count;
    const char *name_end = text::find_name_end(bytes, end);
    while (name_end != nullptr && *name_end == '\0') {
        size_t at = name_length_ + static_cast<size_t>(name_end - bytes);
        if (at < name_text_length_)
            name_text_length_ = at;
        name_end = text::find_name_end(name_end + 1, end);
    }
    size_t run = name_end != nullptr ? static_cast<size_t>(name_end - bytes) : count;
    size_t room = kMaxFieldNameLength - name_length_;
    size_t kept = run < room ? run : room;
    memcpy(name_ + name_length_, bytes, kept);
    name_length_ += kept;
    if (kept < run)
        warn_name_too_long();
    return run;
}

// Takes the bytes of the value up to the next line end in one go. Only the
// value's text is kept: the copy would end at a zero byte anyway, so what
// follows one is only counted against the limit.
size_t MessageAssembler::append_value_run(const char *bytes, size_t count) {
    const char *end = bytes + count;
    const size_t room = kMaxValueLength - value_length_;
    const char *line_end;
    if (value_text_ended_) {
        line_end = text::find_line_end(bytes, end);
    } else {
        const char *text_end = text::find_value_text_end(bytes, end);
        size_t text = text_end != nullptr ? static_cast<size_t>(text_end - bytes) : count;
        size_t kept = text < room ? text : room;
        memcpy(value_ + value_text_length_, bytes, kept);
        value_text_length_ += kept;
        line_end = text_end;
        if (text_end != nullptr && *text_end == '\0') {
            value_text_ended_ = true;
            line_end = text::find_line_end(text_end, end);
        }
    }
    size_t run = line_end != nullptr ? static_cast<size_t>(line_end - bytes) : count;
    if (run <= room) {
        value_length_ += run;
    } else {
        value_length_ = kMaxValueLength;
        warn_value_too_long();
    }
    return run;
}

void MessageAssembler::warn_name_too_long() {
    if (!warned_name_too_long_) {
        warned_name_too_long_ = true;
        warn(
            text::format("Field portion too big.\nMax. field length is %d .\n", static_cast<int>(kMaxFieldNameLength)));
    }
}

void MessageAssembler::warn_value_too_long() {
    if (!warned_value_too_long_) {
        warned_value_too_long_ = true;
        warn(text::format("Data portion too big.\nMax. data length is %d .\n", static_cast<int>(kMaxValueLength)));
    }
}

// A field line's value is only noted where its keyword says; the latest
// one of a field wins. Which kind of field comes next is as unforeseeable
// as the input, so nothing here depends on it: the conversions wait for
// the message's end, where they come in the same order every time.
inline void MessageAssembler::apply(const char *name, size_t name_length, const char *copy) {
    const Keyword *keyword = find_keyword(name, name_length);
    if (keyword == nullptr) {
        warn(text::format("Unknown field %.*s .", static_cast<int>(name_length), name));
        return;
    }
    *destinations_[keyword - kKeywordTable] = copy;
}

void MessageAssembler::convert_fields() {
    for (size_t i = 0; i < conversion_count_; ++i) {
        const Keyword &keyword = *conversions_[i];
        const char *text = converted_texts_[&keyword - kKeywordTable];
        if (*text == '\0')
            continue;  // the record holds what an empty text converts to
        switch (keyword.action) {
        case KeywordAction::signed_decimal:
            field_at<int32_t>(record_, keyword.offset) = to_signed_decimal(text);
            break;
        case KeywordAction::integer:
            field_at<int32_t>(record_, keyword.offset) = to_integer(text);
            break;
        case KeywordAction::severity: {
            char *severity = record_.evtm_severity;
            size_t length = strnlen(text, sizeof record_.evtm_severity - 1);
            memcpy(severity, text, length);
            memset(severity + length, 0, sizeof record_.evtm_severity - length);
            break;
        }
        case KeywordAction::text:
        case KeywordAction::target_node:
            break;
        }
    }
}

void MessageAssembler::complete_field_line() {
    const size_t name_text_length = name_text_length_ < name_length_ ? name_text_length_ : name_length_;
    value_[value_text_length_] = '\0';
    const size_t length = value_text_length_;
    start_line();
    store_field(name_, name_text_length, length);
}

void MessageAssembler::store_field(const char *name, size_t name_length, size_t length) {
    // Once the slots are used up, further lines of the message are neither
    // applied nor stored: every text the record refers to stays alive.
    if (slots_used_ == kValueSlots)
        return;

    char *copy = copy_value(value_, length);
    if (copy == nullptr) {
        warn(text::format("No memory for the value of field %.*s .", static_cast<int>(name_length), name));
        return;
    }
    slots_[slots_used_++] = copy;
    apply(name, name_length, copy);

    if (slots_used_ == kValueSlots && !warned_slots_used_up_) {
        warned_slots_used_up_ = true;
        warn(text::format("Ran out of available fields.\nYou can only specify max. %d fields per "
                          "message.\nInsert more empty lines into input.\n.",
                          static_cast<int>(kValueSlots)));
    }
}

void MessageAssembler::finish_message(int send_result) {
    if (send_result != 0)
        warn(text::format("Error writing to Velmora on host %s, error %d .", target_node_, send_result));
    start_fresh_message();
}

}  // namespace brisko
