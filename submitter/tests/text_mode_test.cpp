#include "submitter/text_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using brisko::TextModeFilter;

// Runs raw blocks through the filter the way the input buffer does.
std::string translate(bool ctrl_z_ends, const std::vector<std::string> &blocks, bool *ended_early = nullptr) {
    TextModeFilter filter(ctrl_z_ends);
    std::string text;
    for (const std::string &block : blocks) {
        std::string out(block.size() + 1, '\0');
        bool ended = false;
        out.resize(filter.translate(block.data(), block.size(), &out[0], &ended));
        text += out;
        if (ended) {
            if (ended_early != nullptr)
                *ended_early = true;
            return text;
        }
    }
    char tail[1];
    text.append(tail, filter.finish(tail));
    return text;
}

TEST(TextModeFilter, TurnsCarriageReturnLineFeedIntoOneLineFeed) {
    struct Case {
        std::vector<std::string> blocks;
        std::string text;
    };
    const Case cases[] = {
        {{"a\r\nb\r\n"}, "a\nb\n"},
        {{"a\r", "\nb"}, "a\nb"},  // the pair split across two reads
        {{"a\r", "b"}, "a\rb"},    // a lone CR stays a line end of its own
        {{"a\r", "", "\n"}, "a\n"},
        {{"a\n\r", "x"}, "a\n\rx"},  // LF CR is two line ends
        {{"a\r\r\n"}, "a\r\n"},
        {{"end\r"}, "end\r"},  // a CR at the very end is delivered
        {{std::string("\xff\x00z", 3)}, std::string("\xff\x00z", 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(translate(false, c.blocks), c.text);
        EXPECT_EQ(translate(true, c.blocks), c.text);
    }
}

// The input buffer translates each block where it was read, or one byte in
// front of it while a CR from the block before is pending.
TEST(TextModeFilter, TranslatingInPlaceGivesTheSameText) {
    const std::vector<std::vector<std::string>> inputs = {
        {"a\r\nb\r\n", "c\rd\r", "\ne\r\r\n", "\r", "x"},
        {"\r", "\r", "\n\r", "\x1a\r\n"},
        {"plain", "\r\n\r\n", "\rlone", "\n"},
    };
    for (bool ctrl_z_ends : {false, true}) {
        for (const std::vector<std::string> &blocks : inputs) {
            TextModeFilter filter(ctrl_z_ends);
            std::string text;
            bool ended = false;
            for (size_t i = 0; i < blocks.size() && !ended; ++i) {
                std::string buffer = " " + blocks[i];
                char *raw = &buffer[1];
                char *out = filter.cr_pending() ? &buffer[0] : raw;
                text.append(out, filter.translate(raw, blocks[i].size(), out, &ended));
            }
            if (!ended) {
                char tail[1];
                text.append(tail, filter.finish(tail));
            }
            bool expected_end = false;
            EXPECT_EQ(text, translate(ctrl_z_ends, blocks, &expected_end)) << blocks[0];
            EXPECT_EQ(ended, expected_end);
        }
    }
}

TEST(TextModeFilter, CtrlZEndsTheInputOnlyWhereTheTextModeSaysSo) {
    bool ended = false;
    EXPECT_EQ(translate(true, {"a\r", "\x1a", "never"}, &ended), "a\r");
    EXPECT_TRUE(ended);
    ended = false;
    EXPECT_EQ(translate(true,
                        {"ab\x1a"
                         "cd"},
                        &ended),
              "ab");
    EXPECT_TRUE(ended);
    ended = false;
    EXPECT_EQ(translate(false,
                        {"ab\x1a"
                         "cd"},
                        &ended),
              "ab\x1a"
              "cd");
    EXPECT_FALSE(ended);
}

}  // namespace
