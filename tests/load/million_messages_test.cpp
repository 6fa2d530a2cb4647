// A million messages along the whole road: brisko -> morwick -> event
// manager stand-in -> kestrow -> kestrow.txt. Every message must arrive as
// exactly one row, numbered 1 to 1,000,000 in order, carrying the text that
// was sent. The input is written as it is made and the log is checked in
// one pass, so that neither is ever held whole.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "tests/blackbox/road_fixture.h"
#include "tests/support/config.h"

namespace {

using namespace road;

const uint32_t kMessages = 1000000;
const size_t kInputChunk = 256 * 1024;
const size_t kReadChunk = 1 << 20;
const int kHeaderLines = 4;
const int kTextColumn = 9;  // evtm_text, counting the identifier as column 0
const double kRoadSeconds = 800;

// The text of message `number`: its number, then 8 to 180 bytes that are
// made again from the number when the log is checked. Bytes run from blank
// to 255, so that every byte that kestrow writes unchanged gets carried.
std::string message_text(uint32_t number) {
    char prefix[32];
    snprintf(prefix, sizeof prefix, "load message %u ", number);
    std::string text = prefix;
    uint32_t state = number * 2654435761u + 12345u;
    size_t extra = 8 + number % 173;
    for (size_t i = 0; i < extra; ++i) {
        state = state * 1664525u + 1013904223u;
        text.push_back(static_cast<char>(0x20 + (state >> 24) % (0x100 - 0x20)));
    }
    return text;
}

// Streams the messages into brisko's standard input, a chunk at a time.
bool write_messages(ChildProcess &brisko) {
    std::string chunk;
    chunk.reserve(kInputChunk + 512);
    for (uint32_t number = 1; number <= kMessages; ++number) {
        chunk += "evtm_text\t";
        chunk += message_text(number);
        chunk += "\n\n";
        if (chunk.size() >= kInputChunk || number == kMessages) {
            if (!brisko.write_input(chunk))
                return false;
            chunk.clear();
        }
    }
    return true;
}

// Hands a file's lines, without their line ends, to `take` one at a time;
// a line may span read chunks.
template <typename LineFunction>
bool for_each_line(const std::string &path, LineFunction take) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file)
        return false;
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    std::string partial;
    size_t got;
    while ((got = fread(buffer.get(), 1, kReadChunk, file.get())) > 0) {
        const char *at = buffer.get();
        const char *end = at + got;
        while (const char *line_end = static_cast<const char *>(memchr(at, '\n', static_cast<size_t>(end - at)))) {
            if (partial.empty()) {
                take(at, static_cast<size_t>(line_end - at));
            } else {
                partial.append(at, line_end);
                take(partial.data(), partial.size());
                partial.clear();
            }
            at = line_end + 1;
        }
        partial.append(at, end);
    }
    if (!partial.empty())
        take(partial.data(), partial.size());
    return true;
}

// The `index`-th tab-separated column of a row.
std::string column(const char *line, size_t size, int index) {
    const char *at = line;
    const char *end = line + size;
    for (int i = 0; i < index; ++i) {
        at = static_cast<const char *>(memchr(at, '\t', static_cast<size_t>(end - at)));
        if (at == nullptr)
            return "(missing)";
        ++at;
    }
    const char *tab = static_cast<const char *>(memchr(at, '\t', static_cast<size_t>(end - at)));
    return std::string(at, tab != nullptr ? tab : end);
}

// What one pass over kestrow.txt found; only the first fault is kept.
struct LogCheck {
    int header_lines = 0;
    uint32_t rows = 0;
    std::string first_fault;

    void fault(const std::string &text) {
        if (first_fault.empty())
            first_fault = text;
    }

    void take(const char *line, size_t size) {
        if (header_lines < kHeaderLines && rows == 0) {
            if (size == 0 || line[0] != '#')
                fault("header line " + std::to_string(header_lines + 1) + ": " + std::string(line, size));
            ++header_lines;
            return;
        }
        ++rows;
        char identifier[16];
        snprintf(identifier, sizeof identifier, "%08u", rows);
        std::string found = column(line, size, 0);
        if (found != identifier) {
            fault("row " + std::to_string(rows) + " has identifier " + found);
            return;
        }
        if (column(line, size, kTextColumn) != message_text(rows))
            fault("row " + std::to_string(rows) + " has the text " + column(line, size, kTextColumn));
    }
};

class MillionMessages : public Road {
protected:
    void SetUp() override {
        Road::SetUp();
        ASSERT_TRUE(testsupport::set_kestrow_log_dir(dir_, dir_));
    }

    // Hundreds of megabytes: never left behind, not even after a failure.
    void TearDown() override {
        Road::TearDown();
        testsupport::remove_tree(dir_);
    }
};

TEST_F(MillionMessages, EveryMessageBecomesOneRowInOrderWithItsText) {
    start_event_manager({"--exit", KESTROW_PATH});
    start_brisko();
    double started = testsupport::seconds_now();
    ASSERT_TRUE(write_messages(brisko_));
    brisko_.close_input();
    // Each send waits for the event manager's answer, which follows the
    // row: once brisko has ended, every row is written.
    ASSERT_EQ(brisko_.wait(kRoadSeconds), 0) << "brisko did not end within " << kRoadSeconds << " s";
    double road_seconds = testsupport::seconds_now() - started;
    EXPECT_EQ(brisko_stderr(), expected_banner()) << "brisko reported failures";

    LogCheck check;
    ASSERT_TRUE(
        for_each_line(path("kestrow.txt"), [&check](const char *line, size_t size) { check.take(line, size); }));
    EXPECT_EQ(check.header_lines, kHeaderLines);
    EXPECT_EQ(check.first_fault, "");
    EXPECT_EQ(check.rows, kMessages);
    printf("%u messages along the road in %.1f s (%.0f per second)\n", kMessages, road_seconds,
           kMessages / road_seconds);
}

}  // namespace
