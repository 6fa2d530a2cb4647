/*
 * Checks the keyword module two ways. First, the two string-to-int32 conversions are run against a
 * table of edge inputs. Then find_keyword is run against hand-picked names and against generated
 * near misses, each judged by a plain reference rule. A last test counts kKeywordTable entries by
 * byte offset to show that each integer, the severity and each text field of OrlEvtMessage is set
 * by exactly one keyword.
 */
#include "submitter/keywords.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "shared/text.h"

namespace brisko {

namespace {

// One input with the result each conversion must give for it.
struct ConversionCase {
    const char *value;
    int32_t signed_decimal;
    int32_t integer;
};

// Leading space, tab, vertical tab and form feed are skipped before an optional sign, and
// conversion stops at the first non-digit. For example, "4294967297" is 2^32 + 1, so to_integer
// wraps it to 1, while to_signed_decimal clamps it to 2147483647.
const ConversionCase kConversions[] = {
    {"", 0, 0},
    {"letters", 0, 0},
    {" 42abc", 42, 42},
    {"\t\v\f+17", 17, 17},
    {"-1", -1, -1},
    {"- 5", 0, 0},  // the sign must touch the digits
    {"\n5", 0, 0},  // a line feed is not skipped
    {"2147483647", 2147483647, 2147483647},
    {"2147483648", 2147483647, INT32_MIN},
    {"-2147483648", INT32_MIN, INT32_MIN},
    {"-2147483649", INT32_MIN, 2147483647},
    {"4294967296", 2147483647, 0},
    {"4294967297", 2147483647, 1},
    {"-99999999999999999999", INT32_MIN, -1661992959},  // 10^20 mod 2^32 = 1661992959
    {"000000000000000000012", 12, 12},
};

// to_signed_decimal saturates at the int32 limits, while to_integer keeps the value modulo 2^32.
// "-2147483649" shows both: it clamps to INT32_MIN and wraps to 2147483647.
TEST(Conversions, SignedDecimalClampsAndIntegerWraps) {
    for (const ConversionCase &c : kConversions) {
        EXPECT_EQ(to_signed_decimal(c.value), c.signed_decimal) << '"' << c.value << '"';
        EXPECT_EQ(to_integer(c.value), c.integer) << '"' << c.value << '"';
    }
}

TEST(KeywordTable, MatchesWholeNamesIgnoringAsciiCase) {
    struct Case {
        const char *name;
        size_t offset;  // SIZE_MAX: no match
        KeywordAction action;
    };
    // Rows with SIZE_MAX check only that no keyword is returned, so their action is never read.
    const Case cases[] = {
        {"evtm_text", offsetof(OrlEvtMessage, evtm_text), KeywordAction::text},
        {"EVTM_TEXT", offsetof(OrlEvtMessage, evtm_text), KeywordAction::text},
        {"Evtm_Time", offsetof(OrlEvtMessage, evtm_time), KeywordAction::signed_decimal},
        {"evtm_evtm_pinfo", offsetof(OrlEvtMessage, evtm_pinfo), KeywordAction::text},
        {"evtm_pinfo", SIZE_MAX, KeywordAction::text},
        {"evtm_text ", SIZE_MAX, KeywordAction::text},
        {"evtm_tex", SIZE_MAX, KeywordAction::text},
        {"", SIZE_MAX, KeywordAction::text},
        {"COMPUTER", 0, KeywordAction::target_node},
        {"evtm_severity", offsetof(OrlEvtMessage, evtm_severity), KeywordAction::severity},
        {"evtm_type", offsetof(OrlEvtMessage, evtm_type), KeywordAction::integer},
    };
    for (const Case &c : cases) {
        const Keyword *keyword = find_keyword(c.name);
        if (c.offset == SIZE_MAX) {
            EXPECT_EQ(keyword, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(keyword, nullptr) << c.name;
        EXPECT_EQ(keyword->offset, c.offset) << c.name;
        EXPECT_EQ(keyword->action, c.action) << c.name;
    }
}

// Each keyword with one byte changed, cut or extended, against the plain
// rule: the whole name equal, A to Z taken as a to z, every other byte exact.
TEST(KeywordTable, NearMissesMatchExactlyWhenThePlainRuleSaysSo) {
    // '\x7f' and '\x5f' - 0x20 each differ from '_' by exactly 0x20, so they catch a case fold
    // that also moves non-letters. '\0' cuts the name short through c_str(), and '\xc5' is a byte
    // above ASCII.
    const char substitutes[] = {'a', 'Z', '_', '\x7f', '\x5f' - 0x20, '\xc5', '\0', ' ', '\t'};
    std::vector<std::string> names;
    for (size_t k = 0; k < kKeywordCount; ++k) {
        const std::string keyword = kKeywordTable[k].name;
        for (size_t at = 0; at < keyword.size(); ++at) {
            for (char c : substitutes) {
                std::string name = keyword;
                name[at] = c;
                names.push_back(name);
                // Every prefix of the keyword is added too, once per substitute; the repeats cost
                // nothing.
                names.push_back(keyword.substr(0, at));
            }
            std::string upper = keyword;
            // Only one byte is raised to upper case, so mixed-case spellings are covered letter by
            // letter.
            upper[at] = static_cast<char>(toupper(static_cast<unsigned char>(upper[at])));
            names.push_back(upper);
        }
        names.push_back(keyword + "s");
        names.push_back("x" + keyword);
    }
    for (const std::string &name : names) {
        const Keyword *expected = nullptr;
        // The expected answer is the first table entry that the reference comparison accepts, or
        // null when none does.
        for (size_t k = 0; k < kKeywordCount && expected == nullptr; ++k) {
            if (text::equal_ignoring_ascii_case(name.c_str(), kKeywordTable[k].name))
                expected = &kKeywordTable[k];
        }
        EXPECT_EQ(find_keyword(name.c_str()), expected) << name;
    }
}

TEST(KeywordTable, EveryTextFieldOfTheRecordHasAKeyword) {
    // The twelve references and the seven integers, each set by exactly one keyword.
    int hits[sizeof(OrlEvtMessage)] = {};
    for (size_t i = 0; i < kKeywordCount; ++i) {
        // target_node entries are skipped because their offset is 0, which would be counted as the
        // first integer field's.
        if (kKeywordTable[i].action != KeywordAction::target_node)
            ++hits[kKeywordTable[i].offset];
    }
    // The seven integer fields are taken as int32 values at four-byte steps from offset 0.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(hits[i * 4], 1) << "integer field " << i;
    EXPECT_EQ(hits[offsetof(OrlEvtMessage, evtm_severity)], 1);
    for (size_t i = 0; i < EVTM_TEXT_FIELDS; ++i)
        EXPECT_EQ(hits[offsetof(OrlEvtMessage, evtm_text) + i * sizeof(void *)], 1) << "text field " << i;
}

}  // namespace

}  // namespace brisko
