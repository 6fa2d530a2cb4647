// A writer thread that the system refuses to start: the entry is dropped
// and counted, and the first entry through after a start that works says
// so. A program of its own, so that no writer runs at its start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/held_eventlog-win32.h"

namespace {

int g_refused_starts = 0;

bool refused_start() {
    ++g_refused_starts;
    return false;
}

TEST(EventlogWriterStart, RefusedStartDropsTheEntryAndTheNextEntryThroughSaysSo) {
    heldlog::HeldLog log;
    platform::g_eventlog_writer_start = refused_start;
    const unsigned dropped_before = platform::eventlog_dropped();
    EXPECT_FALSE(heldlog::write_detached("lost"));
    EXPECT_FALSE(heldlog::write_detached("lost too"));
    EXPECT_EQ(g_refused_starts, 2) << "a refused start was not tried again at the next entry";
    EXPECT_EQ(platform::eventlog_dropped(), dropped_before + 2);

    platform::g_eventlog_writer_start = platform::eventlog_start_writer;
    ASSERT_TRUE(heldlog::write_detached("next"));
    ASSERT_TRUE(log.wait_for_entries(2)) << "waiting for the count line and the next entry";
    ASSERT_TRUE(log.wait_idle()) << "waiting for the writer to leave its call";
    EXPECT_EQ(heldlog::texts_of(log.written()),
              (std::vector<std::string>{"The event log took no more entries: 2 of Kestrow's were dropped.", "next"}));
}

}  // namespace
