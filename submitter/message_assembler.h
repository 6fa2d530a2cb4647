// The worker's parser: turns the bytes of field lines into one message
// record at a time, with its value copies and its target node.
#ifndef SUBMITTER_MESSAGE_ASSEMBLER_H
#define SUBMITTER_MESSAGE_ASSEMBLER_H

#include <stddef.h>

#include <string>

#include "shared/event_reporter.h"
#include "shared/evt_message.h"
#include "submitter/keywords.h"

namespace brisko {

const size_t kMaxFieldNameLength = 126;
const size_t kMaxValueLength = 20478;
const size_t kValueSlots = 22;

// The standard host name that always denotes the local machine.
extern const char kLocalHostName[];
extern const char kEmptyMessageText[];  // "<empty>"

// Makes room for the copy of one value, as new char[] does; nullptr when no
// memory can be had. Given to an assembler, it is asked once for each copy
// and the copies are released with delete[]; without one (the default) the
// copies of a message lie end to end in the assembler's own pool, which
// has room for 22 values of the greatest length, so no copy ever lacks
// memory and no field line costs an allocation. There, a value is
// gathered right where its copy will stand.
using CopyAllocator = char *(*)(size_t size);

class MessageAssembler {
public:
    // Diagnostics go to `reporter` as warnings.
    explicit MessageAssembler(Reporter &reporter, CopyAllocator allocate = nullptr);
    ~MessageAssembler();
    MessageAssembler(const MessageAssembler &) = delete;
    MessageAssembler &operator=(const MessageAssembler &) = delete;

    // Parses bytes until a message-ending line has been read or the bytes
    // run out. Returns how many bytes it took; `message_ended` tells which.
    // After a message-ending line the message is ready to send: the caller
    // sends record() to target_node(), then calls finish_message.
    size_t feed(const char *bytes, size_t count, bool *message_ended);

    const char *target_node() const { return target_node_; }
    OrlEvtMessage *record() { return &record_; }

    // Reports a failed send, releases the message's copies and starts a
    // fresh message.
    void finish_message(int send_result);

    // True from the feed that read a message-ending line until
    // finish_message: the message is ready to send, or being sent.
    bool message_ready() const { return message_ready_; }

    // True when bytes of a message have been taken but not its end: at the
    // end of the input, a message that was never ended.
    bool message_begun() const { return message_begun_ && !message_ready_; }

    // Leaves the message behind, unsent and unreported: a fresh message,
    // at the start of a line.
    void start_over() { start_fresh_message(); }

private:
    enum class Mode { name, value };

    void start_fresh_message();
    void start_line();
    void warn_name_too_long();
    void warn(const std::string &text);
    void warn_value_too_long();
    size_t append_name_run(const char *bytes, size_t count);
    size_t append_value_run(const char *bytes, size_t count);
    size_t take_whole_field_line(const char *line, const char *end);
    size_t take_whole_field_lines(const char *line, const char *end);
    void copy_into_pool(const char *value, size_t length, const char *end);
    void complete_field_line();
    // Stores the value gathered at value_ (`length` bytes and a zero) and
    // applies it to the field named by the `name_length` bytes at `name`.
    void store_field(const char *name, size_t name_length, size_t length);
    char *copy_value(const char *value, size_t length);
    void release_copies();
    void apply(const char *name, size_t name_length, const char *copy);
    void convert_fields();

    Reporter &reporter_;
    CopyAllocator allocate_;
    Mode mode_;
    char name_[kMaxFieldNameLength + 1];
    size_t name_length_;
    size_t name_text_length_;   // where a zero byte ends the name's text
    char *value_;               // where the current value is gathered
    size_t value_length_;       // counted against the limit, up to the line end
    size_t value_text_length_;  // kept: up to the limit or the first zero byte
    bool value_text_ended_;     // a zero byte has ended the value's text
    OrlEvtMessage record_;
    char *slots_[kValueSlots];  // the message's copies
    size_t slots_used_;
    // The copies, and after them room for the value being gathered.
    char pool_[(kValueSlots + 1) * (kMaxValueLength + 1)];
    size_t pool_used_;
    const char *target_node_;
    // Where each keyword's latest value is noted, in table order: a text
    // field of the record, target_node_, or for a field the record holds
    // as a number or as characters, its entry in converted_texts_.
    const char **destinations_[kKeywordCount];
    // The latest value of each converted field, "" where none was given
    // (which converts to what an absent field holds), and the conversions
    // that fill the record from them once the message is complete.
    const char *converted_texts_[kKeywordCount];
    const Keyword *conversions_[kKeywordCount];
    size_t conversion_count_;
    bool warned_name_too_long_;
    bool warned_value_too_long_;
    bool warned_slots_used_up_;
    bool message_ready_;
    bool message_begun_;
};

}  // namespace brisko

#endif
