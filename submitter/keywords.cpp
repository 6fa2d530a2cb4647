#include "submitter/keywords.h"

#include <stddef.h>
#include <string.h>

#include "shared/text.h"

namespace brisko {

#define FIELD(name) offsetof(OrlEvtMessage, name)

constexpr Keyword kKeywordTable[kKeywordCount] = {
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
// A keyword left out would leave an empty entry at the end of the table.
static_assert(kKeywordTable[kKeywordCount - 1].name != nullptr, "kKeywordCount counts the keywords");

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

}  // namespace

namespace {

// Every keyword has 8 to 15 characters, so a name is compared as two
// overlapping 8-byte words: its first eight and its last eight characters.
const size_t kShortestKeyword = 8;
const size_t kLongestKeyword = 15;

struct KeywordWords {
    uint64_t head;
    uint64_t tail;
};

inline uint64_t word_at(const char *bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

// The eight bytes with each of A to Z turned into a to z, all at once:
// bit 7 of a byte is set in both sums exactly when the byte lies in A..Z.
inline uint64_t ascii_lower_word(uint64_t word) {
    const uint64_t ones = 0x0101010101010101ULL;
    const uint64_t high_bits = 0x80 * ones;
    uint64_t low_seven = word & (0x7f * ones);
    uint64_t above_z = low_seven + (0x7f - 'Z') * ones;
    uint64_t from_a = low_seven + (0x80 - 'A') * ones;
    uint64_t upper = (from_a & ~above_z) & ~word & high_bits;
    return word | (upper >> 2);  // 0x80 >> 2 is the case bit 0x20
}

// Names and keywords alike: the first eight and the last eight characters.
inline KeywordWords words_of(const char *name, size_t length) {
    return {ascii_lower_word(word_at(name)), ascii_lower_word(word_at(name + length - kShortestKeyword))};
}

// One slot per keyword, chosen by a hash of its last eight characters (no
// two keywords share them): a name costs one hash and one comparison, with
// no loop whose length the input decides.
struct KeywordSlot {
    KeywordWords words{0, 0};
    size_t length = 0;  // 0: an empty slot, which no name matches
    const Keyword *keyword = nullptr;
};

const unsigned kSlotBits = 6;

struct KeywordIndex {
    uint64_t multiplier = 0x9e3779b97f4a7c15ULL;
    KeywordSlot slots[size_t(1) << kSlotBits];

    // The first multiplier, counting on from a fixed odd start, that gives
    // every keyword a slot of its own.
    KeywordIndex() {
        while (!place_all())
            multiplier += 2;
    }

    size_t slot_of(uint64_t tail) const { return static_cast<size_t>((tail * multiplier) >> (64 - kSlotBits)); }

    // The keyword of `length` characters whose words these are, or nullptr.
    const Keyword *match(const KeywordWords &words, size_t length) const {
        const KeywordSlot &slot = slots[slot_of(words.tail)];
        if (slot.length == length && slot.words.head == words.head && slot.words.tail == words.tail)
            return slot.keyword;
        return nullptr;
    }

    bool place_all() {
        for (KeywordSlot &slot : slots)
            slot = KeywordSlot();
        for (size_t i = 0; i < kKeywordCount; ++i) {
            const size_t length = strlen(kKeywordTable[i].name);
            const KeywordWords words = words_of(kKeywordTable[i].name, length);
            KeywordSlot &slot = slots[slot_of(words.tail)];
            if (slot.keyword != nullptr)
                return false;
            slot.words = words;
            slot.length = length;
            slot.keyword = &kKeywordTable[i];
        }
        return true;
    }
};

const KeywordIndex keyword_index;

}  // namespace

// Called for every field line: the name's case folded a word at a time,
// then its one candidate's length and two words compared. The table holds
// no two keywords that one name could both match, so the match is the
// first in table order too.
const Keyword *find_keyword(const char *name) {
    return find_keyword(name, strnlen(name, kLongestKeyword + 1));
}

const Keyword *find_keyword(const char *name, size_t length) {
    if (length < kShortestKeyword || length > kLongestKeyword)
        return nullptr;
    // Names are written as the keywords are, in small letters, nearly
    // always: such a name matches its slot as it stands, without folding.
    const Keyword *as_written = keyword_index.match({word_at(name), word_at(name + length - kShortestKeyword)}, length);
    return as_written != nullptr ? as_written : keyword_index.match(words_of(name, length), length);
}

int32_t to_signed_decimal(const char *value) {
    bool negative = take_sign(value);
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; text::is_digit(*value); ++value) {
        magnitude = magnitude * 10 + (*value - '0');
        if (magnitude > limit)
            magnitude = limit;  // saturated; further digits cannot lower it
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t to_integer(const char *value) {
    bool negative = take_sign(value);
    uint32_t accumulated = 0;
    for (; text::is_digit(*value); ++value)
        accumulated = accumulated * 10u + static_cast<uint32_t>(*value - '0');
    if (negative)
        accumulated = 0u - accumulated;
    return static_cast<int32_t>(accumulated);
}

}  // namespace brisko
