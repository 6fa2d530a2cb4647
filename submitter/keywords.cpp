#include "submitter/keywords.h"

#include <stddef.h>
#include <string.h>

#define FIELD(name) offsetof(OrlEvtMessage, name)

const Keyword kKeywordTable[] = {
    {"evtm_time", KeywordAction::signed_decimal, FIELD(evtm_time)},
    {"evtm_text", KeywordAction::text, FIELD(evtm_text)},
    {"evtm_node", KeywordAction::text, FIELD(evtm_node)},
    {"evtm_msgnum", KeywordAction::integer, FIELD(evtm_msgnum)},
    {"evtm_color", KeywordAction::integer, FIELD(evtm_color)},
    {"evtm_attrib", KeywordAction::integer, FIELD(evtm_attrib)},
    {"evtm_token", KeywordAction::integer, FIELD(evtm_token)},
    {"evtm_flags", KeywordAction::integer, FIELD(evtm_flags)},
    {"evtm_type", KeywordAction::integer, FIELD(evtm_type)},
    {"evtm_severity", KeywordAction::severity, FIELD(evtm_severity)},
    {"evtm_user", KeywordAction::text, FIELD(evtm_user)},
    {"evtm_category", KeywordAction::text, FIELD(evtm_category)},
    {"evtm_source", KeywordAction::text, FIELD(evtm_source)},
    {"evtm_station", KeywordAction::text, FIELD(evtm_station)},
    {"evtm_workload", KeywordAction::text, FIELD(evtm_workload)},
    // The field is evtm_pinfo, but its keyword carries the prefix twice.
    {"evtm_evtm_pinfo", KeywordAction::text, FIELD(evtm_pinfo)},
    {"evtm_bindata", KeywordAction::text, FIELD(evtm_bindata)},
    {"evtm_device", KeywordAction::text, FIELD(evtm_device)},
    {"evtm_udata", KeywordAction::text, FIELD(evtm_udata)},
    {"evtm_tag", KeywordAction::text, FIELD(evtm_tag)},
    {"computer", KeywordAction::target_node, 0},
};
const size_t kKeywordCount = sizeof kKeywordTable / sizeof kKeywordTable[0];

#undef FIELD

namespace {

bool is_skipped_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Skips the blanks and the sign; leaves `value` at the first digit.
bool take_sign(const char *&value) {
    while (is_skipped_blank(*value))
        ++value;
    bool negative = *value == '-';
    if (*value == '-' || *value == '+')
        ++value;
    return negative;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

// Every keyword has 8 to 15 characters, so a name is compared as two
// overlapping 8-byte words: its first eight and its last eight characters.
const size_t kShortestKeyword = 8;
const size_t kLongestKeyword = 15;

struct KeywordWords {
    size_t length;
    uint64_t head;
    uint64_t tail;
};

uint64_t word_at(const char *bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

KeywordWords words_of(const char *lower, size_t length) {
    return {length, word_at(lower), word_at(lower + length - kShortestKeyword)};
}

struct KeywordIndex {
    KeywordWords words[sizeof kKeywordTable / sizeof kKeywordTable[0]];
    KeywordIndex() {
        for (size_t i = 0; i < kKeywordCount; ++i)
            words[i] = words_of(kKeywordTable[i].name, strlen(kKeywordTable[i].name));
    }
};

const KeywordIndex keyword_index;

}  // namespace

// Called for every field line: one pass to fold the name's case, then two
// word comparisons per keyword. The table holds no two keywords that one
// name could both match, so the first match is the only one.
const Keyword *find_keyword(const char *name) {
    size_t length = strnlen(name, kLongestKeyword + 1);
    if (length < kShortestKeyword || length > kLongestKeyword)
        return nullptr;
    char lower[kLongestKeyword];
    for (size_t i = 0; i < length; ++i)
        lower[i] = ascii_lower(name[i]);
    const KeywordWords key = words_of(lower, length);
    for (size_t i = 0; i < kKeywordCount; ++i) {
        const KeywordWords &words = keyword_index.words[i];
        if (words.length == key.length && words.head == key.head && words.tail == key.tail)
            return &kKeywordTable[i];
    }
    return nullptr;
}

int32_t to_signed_decimal(const char *value) {
    bool negative = take_sign(value);
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; is_digit(*value); ++value) {
        magnitude = magnitude * 10 + (*value - '0');
        if (magnitude > limit)
            magnitude = limit;  // saturated; further digits cannot lower it
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t to_integer(const char *value) {
    bool negative = take_sign(value);
    uint32_t accumulated = 0;
    for (; is_digit(*value); ++value)
        accumulated = accumulated * 10u + static_cast<uint32_t>(*value - '0');
    if (negative)
        accumulated = 0u - accumulated;
    return static_cast<int32_t>(accumulated);
}
