// Black-box runs of the real programs: brisko -> morwick -> event manager
// stand-in (-> kestrow), all on loopback.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/blackbox/road_fixture.h"

namespace {

using namespace road;

TEST_F(Road, TheBannerExampleAndFurtherMessagesArrive) {
    start_event_manager();
    start_brisko();
    ASSERT_TRUE(brisko_.write_input(kExample + "\n" +
                                    "evtm_text\tsecond\tpart \nevtm_msgnum\t42\nevtm_severity\tWARN\n\n" + "\n"));
    // All three messages must have arrived before the input closes, so that the end timed next
    // covers only the program's reaction to the end of input and not any send.
    ASSERT_TRUE(wait_for_messages(3));
    expect_clean_end_after_input_closes();

    const std::vector<std::string> expected = {
        message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "",
                     "Hello world from Brisko.exe!\tnode1.example.com" + kTenAbsent),
        message_line("localhost", "0\t42\t0\t0\t0\t0\t0", "WAR", "second\\tpart \t(absent)" + kTenAbsent),
        message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "<empty>\t(absent)" + kTenAbsent),
    };
    EXPECT_EQ(received(), expected);
    EXPECT_EQ(brisko_stderr(), expected_banner()) << "the banner once, and no diagnostic";
    EXPECT_EQ(brisko_stdout(), "");
}

TEST_F(Road, EmptyInputEndsWithStatusZeroOneToTwoSecondsAfterStart) {
    start_event_manager();
    // The timer starts before the process does, so here the poll window also takes in start-up;
    // with nothing read, the banner is the only output and the status is 0.
    EndTimer timer;
    start_brisko();
    brisko_.close_input();
    EXPECT_EQ(brisko_.wait(30), 0);
    expect_end_within_poll_window(timer);
    EXPECT_EQ(brisko_stderr(), expected_banner());
    EXPECT_TRUE(received().empty());
}

TEST_F(Road, AnErrorAnswerIsReportedAndTheRunGoesOn) {
    start_event_manager({"--reply", "7"});
    start_brisko();
    ASSERT_TRUE(brisko_.write_input("evtm_text\tone\n\nevtm_text\ttwo\r\n\r\n"));
    ASSERT_TRUE(wait_for_messages(2));
    expect_clean_end_after_input_closes(2);
    const std::string error = "Error writing to Velmora on host localhost, error 7 .\n";
    EXPECT_EQ(brisko_stderr(), expected_banner() + error + error + "Messages not sent: 2 of 2, numbers 1, 2.\n");
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[1], message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "two\t(absent)" + kTenAbsent));
}

TEST_F(Road, ANodeWithoutListenerGivesAnErrorLine) {
    start_event_manager();
    event_manager_.kill();  // its port now has no listener
    start_brisko();
    ASSERT_TRUE(brisko_.write_input("computer\t127.0.0.1\nevtm_text\tx\n\n"));
    expect_clean_end_after_input_closes(2);
    // The error number is not fixed here, so after the banner is cut off the pattern accepts any
    // nonzero integer, a negative one included.
    std::string diagnostics = brisko_stderr().substr(expected_banner().size());
    EXPECT_TRUE(std::regex_match(diagnostics, std::regex("Error writing to Velmora on host 127\\.0\\.0\\.1, error "
                                                         "-?[1-9][0-9]* \\.\n"
                                                         "Messages not sent: 1 of 1, numbers 1\\.\n")))
        << diagnostics;
}

#ifndef _WIN32
// Restarts come when the test moves brisko's clock past the inactivity
// limit, and at no other time.

TEST_F(Road, AHungSendIsReplacedAndTheReplacementReadsOn) {
    start_event_manager({"--never-reply"});
    start_brisko(stepped_clock_wrapper());
    // The first message hangs in the send; the second waits in the input.
    ASSERT_TRUE(brisko_.write_input("evtm_text\tfirst\n\nevtm_text\tsecond\n\n"));
    ASSERT_TRUE(wait_for_messages(1));
    // The replacement drops the message its predecessor was sending (worker.cpp starts over on a
    // ready message) and goes on with the next one, which is why the first is reported stopped and
    // never sent again.
    ASSERT_TRUE(restart_worker(brisko_.id()));
    ASSERT_TRUE(wait_for_messages(2)) << "the replacement did not send the waiting message";
    const std::string first_stopped =
        "Message 1 was not sent: no answer within 300 seconds, its send was stopped (evtm_text \"first\").\n";
    EXPECT_EQ(brisko_stderr(), expected_banner() + kRestartNotice + first_stopped);
    std::vector<std::string> messages = received();
    EXPECT_EQ(messages[0], message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "first\t(absent)" + kTenAbsent));
    EXPECT_EQ(messages[1], message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "second\t(absent)" + kTenAbsent));
    // The replacement hangs in its own send now: the input's end is seen
    // only by the worker after the next restart.
    brisko_.close_input();
    // This second advance stops the replacement's hung send; only the worker after it reads the
    // closed input, and with both messages stopped the status is 2 and the summary names numbers 1
    // and 2.
    clock_.advance(kInactivityLimitSeconds + 1);
    EXPECT_EQ(brisko_.wait(30), 2) << "neither message was answered";
    EXPECT_EQ(received().size(), 2u) << "no message is sent twice";
    EXPECT_EQ(brisko_stderr(), expected_banner() + kRestartNotice + first_stopped + kRestartNotice +
                                   "Message 2 was not sent: no answer within 300 seconds, its send was stopped "
                                   "(evtm_text \"second\").\n"
                                   "Messages not sent: 2 of 2, numbers 1, 2.\n");
}

// A worker waiting for input is replaced with its message in progress:
// the replacement goes on with it as if no restart had happened, wherever
// the input stood when the restart came.
struct SplitMessage {
    // Names the instance in the test's name, through the generator at the end of
    // INSTANTIATE_TEST_SUITE_P.
    const char *where;
    const char *before;  // written before the restart
    const char *after;   // and after it
};

class RoadSplit : public Road, public ::testing::WithParamInterface<SplitMessage> {};

TEST_P(RoadSplit, AMessageSplitAroundARestartArrivesWhole) {
    start_event_manager();
    start_brisko(stepped_clock_wrapper());
    ASSERT_TRUE(brisko_.write_input(std::string("evtm_text\tfirst\n\n") + GetParam().before));
    ASSERT_TRUE(wait_for_messages(1));
    // Without this wait the restart could find the worker still parsing the fragment just written
    // rather than waiting on the input, which is the case under test.
    ASSERT_TRUE(wait_until_waiting_for_input(brisko_.id())) << "the worker must stand in the middle of the message";
    ASSERT_TRUE(restart_worker(brisko_.id()));
    ASSERT_TRUE(brisko_.write_input(GetParam().after));
    ASSERT_TRUE(wait_for_messages(2));
    brisko_.close_input();  // the stepped clock's short pauses leave no poll window to time
    EXPECT_EQ(brisko_.wait(30), 0);
    const std::vector<std::string> expected = {
        message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "first\t(absent)" + kTenAbsent),
        message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "half done\tnode1" + kTenAbsent),
    };
    // Whatever the split, before and after join to the same message (with CR LF line ends in
    // AfterACarriageReturn), so every instance expects the same second row.
    EXPECT_EQ(received(), expected);
    EXPECT_EQ(brisko_stderr(), expected_banner() + kRestartNotice) << "no diagnostic, no second banner";
}

// AfterACarriageReturn splits a CR LF pair across the restart, the CR before it and the LF after,
// and the value must still arrive as "half done" with no CR.
INSTANTIATE_TEST_SUITE_P(
    Restart, RoadSplit,
    ::testing::Values(SplitMessage{"InAFieldName", "evtm_te", "xt\thalf done\nevtm_node\tnode1\n\n"},
                      SplitMessage{"InAValue", "evtm_text\thal", "f done\nevtm_node\tnode1\n\n"},
                      SplitMessage{"BetweenTwoLines", "evtm_text\thalf done\n", "evtm_node\tnode1\n\n"},
                      SplitMessage{"BeforeTheEmptyLine", "evtm_text\thalf done\nevtm_node\tnode1\n", "\n"},
                      SplitMessage{"AfterACarriageReturn", "evtm_text\thalf done\r", "\nevtm_node\tnode1\r\n\r\n"}),
    [](const ::testing::TestParamInfo<SplitMessage> &info) { return std::string(info.param.where); });

// Idle restarts one after another, each in the middle of the same message.
TEST_F(Road, AMessageOutlastsRestartsInARow) {
    start_event_manager();
    start_brisko(stepped_clock_wrapper());
    // The pieces join to "evtm_text\thalf done\nevtm_node\tnode1\n"; only the "\n" written after
    // the loop ends the message, so every restart falls inside it.
    const std::string pieces[] = {"evtm_te", "xt\tha", "lf done\n", "evtm_node\tno", "de1\n"};
    for (const std::string &piece : pieces) {
        ASSERT_TRUE(brisko_.write_input(piece));
        // Each restart is made only once the worker waits for input, so each replacement inherits
        // the message in progress rather than a piece being parsed.
        ASSERT_TRUE(wait_until_waiting_for_input(brisko_.id()));
        ASSERT_TRUE(restart_worker(brisko_.id()));
    }
    ASSERT_TRUE(brisko_.write_input("\n"));
    ASSERT_TRUE(wait_for_messages(1));
    brisko_.close_input();
    EXPECT_EQ(brisko_.wait(30), 0);
    EXPECT_EQ(received(), std::vector<std::string>{
                              message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "half done\tnode1" + kTenAbsent)});
    std::string notices;
    // One restart notice per piece, five in all, and no diagnostic beyond them.
    for (size_t i = 0; i < sizeof pieces / sizeof pieces[0]; ++i)
        notices += kRestartNotice;
    EXPECT_EQ(brisko_stderr(), expected_banner() + notices);
}
#endif

}  // namespace
