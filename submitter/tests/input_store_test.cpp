#include "submitter/input_store.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace {

using brisko::InputStore;
using brisko::InputView;

// Takes every byte there is, as a worker does, until the input ends.
std::string take_everything(InputStore &input) {
    std::string text;
    for (;;) {
        bool wait = false;
        InputView view = brisko::peek_input(input, &wait);
        if (wait) {
            input.arrived.wait();
            continue;
        }
        if (view.size == 0)
            return text;
        // Half at a time, as a parser stopping at a message end would.
        size_t taken = view.size > 1 ? view.size / 2 : 1;
        text.append(view.text, taken);
        brisko::take_input(input, taken);
    }
}

// Raw reads scripted block by block; -1 or 0 ends them.
struct ScriptedReads {
    std::vector<std::string> blocks;
    size_t next = 0;
};
ScriptedReads *g_script = nullptr;

// The error code that a scripted "<error>" read gives.
const uint32_t kScriptedError = 5;

long scripted_read(char *buffer, size_t capacity, uint32_t *error) {
    if (g_script->next == g_script->blocks.size())
        return 0;
    const std::string &block = g_script->blocks[g_script->next++];
    EXPECT_LE(block.size(), capacity);
    if (block == "<error>") {
        *error = kScriptedError;
        return -1;
    }
    block.copy(buffer, block.size());
    return static_cast<long>(block.size());
}

struct ReaderRun {
    InputStore *input;
    size_t block;
};

void run_reader(void *raw) {
    ReaderRun *run = static_cast<ReaderRun *>(raw);
    brisko::read_all_input(*run->input, scripted_read, run->block);
}

// The reader and a worker on two threads: what the worker takes is the
// text of what was read, whatever the blocks, and a reader that runs ahead
// waits for room instead of overwriting what is not taken yet.
TEST(InputStore, WorkerTakesTheTextOfEveryBlockInOrder) {
    struct Case {
        const char *what;
        bool ctrl_z_ends;
        size_t block;
        std::vector<std::string> reads;
        std::string text;
        bool failed = false;
    };
    const std::string big(300000, 'x');
    const Case cases[] = {
        {"nothing at all", false, 16, {}, ""},
        {"CR LF split across reads", false, 16, {"a\tb\r", "\n\r", "\n"}, "a\tb\n\n"},
        {"a CR at the very end", false, 16, {"end\r"}, "end\r"},
        {"a CR held over before other text", false, 16, {"a\r", "b\r", "\r\n"}, "a\rb\r\n"},
        {"0x1A ends where the text mode says so",
         true,
         16,
         {"ab",
          "c\x1a"
          "d",
          "never"},
         "abc"},
        {"0x1A is data elsewhere",
         false,
         16,
         {"c\x1a"
          "d"},
         "c\x1a"
         "d"},
        {"an error ends the input, and is kept", false, 16, {"ab", "<error>", "never"}, "ab", true},
        {"far more than the store holds", false, 65536, {big, big.substr(0, 1024), big}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<InputStore> input(new InputStore);
        input->filter = brisko::TextModeFilter(c.ctrl_z_ends);
        ScriptedReads script;
        for (const std::string &read : c.reads) {
            for (size_t at = 0; at < read.size(); at += c.block)
                script.blocks.push_back(read.substr(at, c.block));
        }
        g_script = &script;
        ReaderRun run{input.get(), c.block};
        platform::ThreadHandle reader;
        ASSERT_TRUE(platform::thread_start(run_reader, &run, &reader));
        const std::string text = take_everything(*input);
        while (!platform::thread_ended(reader))
            input->drained.raise();  // nothing left to wait for: it ends at once
        platform::thread_release(reader);
        std::string expected = c.text;
        if (expected.empty()) {
            for (const std::string &read : c.reads)
                expected += read;
        }
        EXPECT_EQ(text, expected);
        uint32_t error = 0;
        EXPECT_EQ(brisko::input_failed(*input, &error), c.failed);
        EXPECT_EQ(error, c.failed ? kScriptedError : 0u);
    }
}

// Single-threaded: the store starts again at its front once drained.
TEST(InputStore, SpaceIsReusedOnceEverythingIsTaken) {
    std::unique_ptr<InputStore> input(new InputStore);
    size_t at = brisko::reserve_block(*input, 8);
    EXPECT_EQ(at, 0u);
    memcpy(brisko::raw_bytes_at(*input, at), "abcdefgh", 8);
    ASSERT_TRUE(brisko::publish_block(*input, at, 8));
    EXPECT_EQ(brisko::reserve_block(*input, 8), 8u) << "one block is read ahead";
    bool wait = true;
    InputView view = brisko::peek_input(*input, &wait);
    EXPECT_FALSE(wait);
    ASSERT_EQ(std::string(view.text, view.size), "abcdefgh");
    brisko::take_input(*input, 3);
    EXPECT_EQ(brisko::reserve_block(*input, 8), 8u) << "untaken bytes are kept where they are";
    brisko::take_input(*input, 5);
    EXPECT_EQ(brisko::reserve_block(*input, 8), 0u);
    EXPECT_FALSE(brisko::publish_block(*input, 0, 0));
    view = brisko::peek_input(*input, &wait);
    EXPECT_FALSE(wait);
    EXPECT_EQ(view.size, 0u) << "the end of the input";
}

}  // namespace
