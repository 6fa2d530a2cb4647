// Brisko.exe under faults, run as the real program under Windows: a peer
// that refuses, standard streams that are closed or invalid handles, a
// gigabyte value, binary input with bytes 0x00 and 0x1A from a file and
// from a pipe.
//
// What the Linux suite does with restarts (a peer that accepts and never
// answers, a full backlog, idle readers replaced, a restart notice without
// standard error) needs 300 s to pass for each restart: the Windows build's
// restarts run under an accelerated clock in brisko_restart_stress_under_wine,
// brisko_soak_under_wine and brisko_full_backlog_under_wine instead; those
// cases are named below.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/blackbox/road_fixture.h"
#include "tests/support/rounds.h"

namespace {

using namespace std::string_literals;
using road::expected_banner;
using road::kTenAbsent;
using road::message_line;
using testsupport::ChildStreams;
using testsupport::StreamSetup;

class BriskoFaultsOnWindows : public road::Road {
protected:
    void start_with(const ChildStreams &streams) {
        ASSERT_TRUE(brisko_.start({BRISKO_PATH}, path("brisko.out"), path("brisko.err"), streams));
    }
};

const std::string kZeros = "0\t0\t0\t0\t0\t0\t0";

std::string text_message(const std::string &text) {
    return message_line("localhost", kZeros, "", text + "\t(absent)" + kTenAbsent);
}

TEST_F(BriskoFaultsOnWindows, APeerThatRefusesConnectionsDrawsOneErrorLinePerMessageAndTheRunGoesOn) {
    start_event_manager();
    event_manager_.kill();  // its port now refuses connections
    start_with({});
    const int kMessages = 50;
    std::string input;
    for (int n = 1; n <= kMessages; ++n)
        input += "evtm_text\tmessage " + std::to_string(n) + "\r\n\r\n";
    ASSERT_TRUE(brisko_.write_input(input));
    brisko_.close_input();
    EXPECT_EQ(brisko_.wait(120), 2);
    std::string expected = expected_banner();
    for (int n = 1; n <= kMessages; ++n)
        expected += "Error writing to Velmora on host localhost, error -1004 .\n";
    expected += "Messages not sent: 50 of 50, numbers 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, "
                "18, 19, 20 and 30 more.\n";
    EXPECT_EQ(brisko_stderr(), expected);
}

// Standard input that ends at once, or that is no usable handle at all:
// the run ends with status 0 after its poll period, having sent nothing.
TEST_F(BriskoFaultsOnWindows, StandardInputClosedEmptyOrAnInvalidHandleEndsTheRun) {
    struct Case {
        const char *what;
        StreamSetup input;
    };
    const Case cases[] = {
        {"a pipe closed at once", StreamSetup::usual},
        {"no handle at all", StreamSetup::none},
        {"an invalid handle", StreamSetup::invalid},
        {"the NUL device", StreamSetup::null_device},
    };
    start_event_manager();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildStreams streams;
        streams.input = c.input;
        EndTimer timer;
        start_with(streams);
        brisko_.close_input();
        EXPECT_EQ(brisko_.wait(30), 0);
        expect_end_within_poll_window(timer);
        EXPECT_EQ(brisko_stderr(), expected_banner());
        EXPECT_EQ(brisko_stdout(), "");
    }
    EXPECT_TRUE(received().empty());
}

// A standard input that every read refuses (a directory) ends the input
// with a line that names the error, and status 1, not 0.
TEST_F(BriskoFaultsOnWindows, AStandardInputThatCannotBeReadIsNamedAndEndsWithStatusOne) {
    start_event_manager();
    ChildStreams streams;
    streams.input = StreamSetup::directory;
    streams.input_file = path(".");
    start_with(streams);
    EXPECT_EQ(brisko_.wait(30), 1);
    const std::string err = brisko_stderr();
    const std::string line = "Standard input could not be read: ";
    ASSERT_EQ(err.substr(0, expected_banner().size()), expected_banner());
    const std::string rest = err.substr(expected_banner().size());
    EXPECT_EQ(rest.substr(0, line.size()), line) << rest;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1)
        << "one line, its system text without a line end of its own: " << rest;
    EXPECT_TRUE(received().empty());
}

// Without a usable standard output or error, the texts that would go there
// are lost and nothing else: each message is sent, the run ends with 0.
TEST_F(BriskoFaultsOnWindows, StandardOutputOrErrorClosedOrInvalidLosesOnlyTheirTexts) {
    struct Case {
        const char *what;
        StreamSetup output;
        StreamSetup error;
    };
    const Case cases[] = {
        {"no standard output", StreamSetup::none, StreamSetup::usual},
        {"standard output an invalid handle", StreamSetup::invalid, StreamSetup::usual},
        {"no standard error", StreamSetup::usual, StreamSetup::none},
        {"standard error an invalid handle", StreamSetup::usual, StreamSetup::invalid},
        {"neither, both invalid handles", StreamSetup::invalid, StreamSetup::invalid},
    };
    start_event_manager();
    size_t sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_file(path("brisko.err"), "");
        ChildStreams streams;
        streams.output = c.output;
        streams.error = c.error;
        start_with(streams);
        ASSERT_TRUE(brisko_.write_input("evtm_text\tfirst\nunknown\tfield\n\nevtm_text\tsecond\n\n"));
        brisko_.close_input();
        EXPECT_EQ(brisko_.wait(30), 0);
        sent += 2;
        ASSERT_TRUE(wait_for_messages(sent));
        std::vector<std::string> messages = received();
        EXPECT_EQ(std::vector<std::string>(messages.end() - 2, messages.end()),
                  (std::vector<std::string>{text_message("first"), text_message("second")}));
        if (c.error == StreamSetup::usual) {
            EXPECT_EQ(brisko_stderr(), expected_banner() + "Unknown field unknown .\n");
        }
    }
}

// Streams a value of `size` bytes without a line end; the peak working set
// once all of it is written.
long stream_long_value(testsupport::ChildProcess &child, size_t size) {
    const std::string piece(1 << 20, 'v');
    bool written = child.write_input("evtm_text\t");
    for (size_t sent = 0; written && sent < size; sent += piece.size())
        written = child.write_input(piece.substr(0, std::min(piece.size(), size - sent)));
    EXPECT_TRUE(written);
    long peak = child.peak_resident_kb();
    child.close_input();
    return peak;
}

TEST_F(BriskoFaultsOnWindows, AGigabyteValueWithoutALineEndIsStreamedInBoundedMemory) {
    start_event_manager();
    // The input ends inside the message: it is not sent, and counts so.
    const std::string expected = expected_banner() + "Data portion too big.\nMax. data length is 20478 .\n\n" +
                                 "The input ended inside message 1: it was not sent (no empty line ended it).\n" +
                                 "Messages not sent: 1 of 1, numbers 1.\n";
    start_with({});
    long megabyte = stream_long_value(brisko_, size_t(1) << 20);
    EXPECT_EQ(brisko_.wait(60), 2);
    EXPECT_EQ(brisko_stderr(), expected);
    start_with({});
    // A gigabyte, less on a slow processor (tests/support/rounds.h).
    long gigabyte = stream_long_value(brisko_, testsupport::scaled_rounds(size_t(1) << 30));
    EXPECT_EQ(brisko_.wait(300), 2);
    EXPECT_EQ(brisko_stderr(), expected);
    EXPECT_TRUE(received().empty()) << "a message without its ending line is not sent";
    ASSERT_GT(megabyte, 0);
    EXPECT_LE(gigabyte, megabyte * 11 / 10) << "peak working set (KiB) grew with the value";
    RecordProperty("peak_kib_1mb", static_cast<int>(megabyte));
    RecordProperty("peak_kib_1gb", static_cast<int>(gigabyte));
}

// From a file or a pipe, Windows text mode ends the input at byte 0x1A;
// byte 0x00 ends a name or a value, not a line. What follows 0x1A is not read.
TEST_F(BriskoFaultsOnWindows, BinaryInputWithZeroBytesAndCtrlZFromAFileAndFromAPipe) {
    const std::string input = "evtm_text\tab\0cd\nevtm_user\t\0gone\n\n"s  // values cut at the zero byte
                              "evtm_text\0junk\tnamed\n\n"s                // the name ends at its zero byte
                              "\0\n"s                                      // a line without a tab
                              "evtm_text\tlast\r\n\r\n"s                   // the last message sent
                              "\x1a"s                                      // the end of the input
                              "evtm_text\tafter the end\n\n"s;
    const std::vector<std::string> expected = {
        message_line("localhost", kZeros, "", "ab\t(absent)\t" + kTenAbsent.substr(9)),
        text_message("named"),
        text_message("<empty>"),
        text_message("last"),
    };
    struct Case {
        const char *what;
        bool from_file;
    };
    const Case cases[] = {{"from a pipe", false}, {"from a file", true}};
    start_event_manager();
    size_t sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildStreams streams;
        if (c.from_file) {
            streams.input = StreamSetup::file;
            streams.input_file = path("input.bin");
            ASSERT_TRUE(testsupport::write_file(streams.input_file, input));
        }
        start_with(streams);
        if (!c.from_file) {
            // The pipe stays open after 0x1A: the byte alone ends the input.
            ASSERT_TRUE(brisko_.write_input(input));
        }
        EXPECT_EQ(brisko_.wait(30), 0) << "the input did not end at byte 0x1A";
        brisko_.close_input();
        sent += expected.size();
        ASSERT_TRUE(wait_for_messages(sent));
        std::vector<std::string> messages = received();
        EXPECT_EQ(std::vector<std::string>(messages.end() - static_cast<long>(expected.size()), messages.end()),
                  expected);
        EXPECT_EQ(messages.size(), sent) << "a message after the end was sent";
    }
}

// The restarts of the Linux suite: each needs 300 s without a send attempt.
TEST_F(BriskoFaultsOnWindows, CasesThatNeedTheAcceleratedClock) {
    GTEST_SKIP() << "a peer that never answers and idle readers replaced run under wine with an accelerated clock "
                    "in brisko_restart_stress_under_wine and brisko_soak_under_wine, a full backlog in "
                    "brisko_full_backlog_under_wine; the restart notice without standard error is not run under wine";
}

}  // namespace
