// Detached entries against a writer that the test holds: a write returns
// while the writer hangs in the system, the queue's overflow is dropped and
// counted, and once the writer is let go the queued entries go out in
// order, the count line before the next entry. Texts too long for a slot
// are cut whole characters short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/held_eventlog-win32.h"

namespace {

using heldlog::HeldLog;
using heldlog::kOwner;
using heldlog::kSource;
using heldlog::texts_of;
using heldlog::write_detached;
using heldlog::Written;

TEST(EventlogDetached, HangingWriterNeitherHoldsUpWritesNorLosesCountOfWhatItDropped) {
    HeldLog log;
    log.hold();
    ASSERT_TRUE(write_detached("entry 0"));
    ASSERT_TRUE(log.wait_for_entries(1)) << "waiting for the writer to take the first entry";

    // The writer hangs in the system with entry 0: every write below
    // returns by itself, the queue's worth handed over, the rest dropped.
    std::vector<std::string> expected = {"entry 0"};
    for (unsigned slot = 1; slot <= platform::kEventLogQueueSlots; ++slot) {
        expected.push_back("entry " + std::to_string(slot));
        EXPECT_TRUE(write_detached(expected.back())) << "the queue took only " << slot - 1;
    }
    const unsigned dropped_before = platform::eventlog_dropped();
    EXPECT_FALSE(write_detached("over 1"));
    EXPECT_FALSE(write_detached("over 2", platform::EventLogType::warning));
    EXPECT_EQ(platform::eventlog_dropped(), dropped_before + 2);
    EXPECT_EQ(log.written().size(), 1u) << "the writer got past its hanging call";

    log.release();
    ASSERT_TRUE(log.wait_for_entries(expected.size())) << "waiting for the queued entries";
    ASSERT_TRUE(log.wait_idle()) << "waiting for the writer to leave its call";
    EXPECT_EQ(texts_of(log.written()), expected);

    // The next entry through: the count line before it, once.
    ASSERT_TRUE(write_detached("after"));
    ASSERT_TRUE(log.wait_for_entries(expected.size() + 2)) << "waiting for the count line and the next entry";
    ASSERT_TRUE(write_detached("later"));
    ASSERT_TRUE(log.wait_for_entries(expected.size() + 3)) << "waiting for the entry after that";
    const std::vector<Written> written = log.written();
    ASSERT_EQ(written.size(), expected.size() + 3);
    const Written &count_line = written[expected.size()];
    EXPECT_EQ(count_line.text, "The event log took no more entries: 2 of Kestrow's were dropped.");
    EXPECT_EQ(count_line.source, kSource);
    EXPECT_EQ(count_line.type, platform::EventLogType::warning);
    EXPECT_EQ(written[expected.size() + 1].text, "after");
    EXPECT_EQ(written[expected.size() + 1].type, platform::EventLogType::information);
    EXPECT_EQ(written[expected.size() + 2].text, "later");
}

TEST(EventlogDetached, TextTooLongForASlotIsCutBeforeACharacterAndEndsWithDots) {
    const size_t room = platform::kEventLogSlotText - 1;  // bytes of text a slot holds
    const std::string kept = std::string(room - 3, 'a');  // what a cut text keeps before "..."
    struct Case {
        const char *what;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"fits exactly", std::string(room, 'a'), std::string(room, 'a')},
        {"one byte too long", std::string(room + 1, 'a'), kept + "..."},
        // A two-byte character across the cut goes whole.
        {"\xC3\xA9 across the cut", kept.substr(1) + "\xC3\xA9" + "tail", kept.substr(1) + "..."},
        // A four-byte character whose last byte is the first one cut.
        {"four-byte character across the cut", kept.substr(3) + "\xF0\x9F\x98\x80" + "tail", kept.substr(3) + "..."},
        {"character ending just before the cut", kept.substr(2) + "\xC3\xA9" + "tail", kept.substr(2) + "\xC3\xA9..."},
    };
    HeldLog log;
    for (const Case &test : cases)
        ASSERT_TRUE(write_detached(test.text)) << test.what;
    ASSERT_TRUE(log.wait_for_entries(sizeof cases / sizeof cases[0])) << "waiting for the entries";
    const std::vector<Written> written = log.written();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(written[i].text, cases[i].written) << cases[i].what;
}

TEST(EventlogDetached, NameTooLongForASlotIsDroppedAndCounted) {
    HeldLog log;
    const std::string long_source(platform::kEventLogSlotSource, 's');
    const unsigned dropped_before = platform::eventlog_dropped();
    EXPECT_FALSE(platform::eventlog_write_detached(long_source.c_str(), platform::EventLogType::warning, "x", kOwner));
    EXPECT_EQ(platform::eventlog_dropped(), dropped_before + 1);
    ASSERT_TRUE(write_detached("next"));
    ASSERT_TRUE(log.wait_for_entries(2)) << "waiting for the count line and the next entry";
    EXPECT_EQ(texts_of(log.written()),
              (std::vector<std::string>{"The event log took no more entries: 1 of Kestrow's were dropped.", "next"}));
}

}  // namespace
