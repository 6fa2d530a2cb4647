// brisko under faults, run as the real program: peers that refuse or never
// answer, closed standard streams, a gigabyte value, binary input, zero bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "submitter/input_store.h"
#include "tests/blackbox/road_fixture.h"
#include "tests/faults/brisko/brisko_child.h"
#include "tests/faults/brisko/silent_peer.h"

namespace {

using namespace std::string_literals;
using faults::BriskoChild;
using faults::BriskoOptions;
using faults::ChildUsage;
using faults::StdinKind;
using road::expected_banner;
using road::kInactivityLimitSeconds;
using road::kRestartNotice;
using road::kTenAbsent;
using road::message_line;

// A sanitizer runtime may keep threads of its own in the child (ThreadSanitizer
// has a background thread); the run that builds with one says how many.
int sanitizer_threads() {
    const char *count = std::getenv("BRISKO_TEST_SANITIZER_THREADS");
    return count != nullptr ? std::atoi(count) : 0;
}

int expected_threads() {
    return faults::kBriskoThreads + sanitizer_threads();
}

class BriskoFaults : public road::Road {
protected:
    void start_child(BriskoOptions options, bool stepped_clock = false) {
        if (stepped_clock)
            options.environment = stepped_clock_environment();
        ASSERT_TRUE(child_.start(options, path("brisko.out"), path("brisko.err")));
    }

    // The fewest seen over a few samples, for a count taken while brisko is
    // quiet (its clock stands still): a descriptor that an event-log entry
    // holds for a moment does not count.
    int fewest(int (BriskoChild::*count)() const) const {
        int fewest = (child_.*count)();
        for (int i = 0; i < 25; ++i) {
            testsupport::sleep_seconds(0.02);
            fewest = std::min(fewest, (child_.*count)());
        }
        return fewest;
    }

    // Waits until the count is back to `expected`: what a restart holds for
    // a moment goes, a leak never does. The count last seen.
    int comes_back_to(int (BriskoChild::*count)() const, int expected) const {
        wait_until([&] { return (child_.*count)() == expected; }, 30);
        return (child_.*count)();
    }

    ::testing::AssertionResult restart() { return restart_worker(child_.pid()); }

    BriskoChild child_;
};

// Message n of a run: lines of several lengths, one of them ended by CR LF.
struct NumberedMessage {
    std::string input;
    std::string arrives_as;
};

NumberedMessage numbered_message(int n) {
    const std::string text = "message " + std::to_string(n);
    const std::string user(static_cast<size_t>(n * 397 % 5000), 'u');
    return {"evtm_text\t" + text + "\r\nevtm_msgnum\t" + std::to_string(n) + "\nevtm_user\t" + user + "\n\n",
            message_line("localhost", "0\t" + std::to_string(n) + "\t0\t0\t0\t0\t0", "",
                         text + "\t(absent)\t" + user + kTenAbsent.substr(9))};
}

TEST_F(BriskoFaults, APeerThatRefusesConnectionsDrawsOneErrorLinePerMessageAndTheRunGoesOn) {
    start_event_manager();
    event_manager_.kill();  // its port now refuses connections
    start_child({});
    const int kMessages = 50;
    std::string input;
    for (int n = 1; n <= kMessages; ++n)
        input += numbered_message(n).input;
    ASSERT_TRUE(child_.write_input(input));
    child_.close_input();
    EXPECT_EQ(child_.wait(60), 2);
    std::string expected = expected_banner();
    for (int n = 1; n <= kMessages; ++n)
        expected += "Error writing to Velmora on host localhost, error -1004 .\n";
    expected += "Messages not sent: 50 of 50, numbers 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, "
                "18, 19, 20 and 30 more.\n";
    EXPECT_EQ(brisko_stderr(), expected);
}

// Each worker hangs in its send and is replaced there; the next one reads
// on. Messages come in batches, so that a replacement finds some already
// read from the pipe and some still in it.
TEST_F(BriskoFaults, HungSendsAreReplacedAHundredTimesWithoutLeakingAndEveryMessageArrivesOnce) {
    start_event_manager({"--never-reply"});
    start_child({}, true);
    const int kMessages = 101;  // the first worker's and one per restart
    std::vector<std::string> expected;
    int threads_hung = -1;
    int descriptors_hung = -1;
    for (int n = 1, written = 0, batch = 1; n <= kMessages; ++n) {
        if (n > written) {
            std::string input;
            for (int i = 0; i < batch && written < kMessages; ++i) {
                NumberedMessage message = numbered_message(++written);
                input += message.input;
                expected.push_back(message.arrives_as);
            }
            ASSERT_TRUE(child_.write_input(input));
            batch = batch % 4 + 1;
        }
        ASSERT_TRUE(wait_for_messages(static_cast<size_t>(n), 60))
            << "stuck after " << received().size() << " messages";
        if (n == 1) {
            // The first worker hangs in its send, holding its connection.
            threads_hung = fewest(&BriskoChild::thread_count);
            descriptors_hung = fewest(&BriskoChild::descriptor_count);
        }
        if (n < kMessages) {
            ASSERT_TRUE(restart()) << "restart " << n;
        }
    }
    // The latest worker hangs in its send, just as the first one did.
    EXPECT_EQ(comes_back_to(&BriskoChild::thread_count, threads_hung), threads_hung);
    EXPECT_EQ(comes_back_to(&BriskoChild::descriptor_count, descriptors_hung), descriptors_hung);
    EXPECT_EQ(threads_hung, expected_threads()) << "the supervisor, the reader and one worker";

    child_.close_input();
    clock_.advance(kInactivityLimitSeconds + 1);
    EXPECT_EQ(child_.wait(60), 2) << "the worker after the next restart sees the end; no message was answered";
    EXPECT_EQ(received(), expected) << "every message once, in order";
    std::string notices;
    for (int n = 1; n <= kMessages; ++n) {
        notices += kRestartNotice + "Message " + std::to_string(n) +
                   " was not sent: no answer within 300 seconds, its send was stopped (evtm_text \"message " +
                   std::to_string(n) + "\").\n";
    }
    EXPECT_EQ(brisko_stderr(), expected_banner() + notices +
                                   "Messages not sent: 101 of 101, numbers 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, "
                                   "13, 14, 15, 16, 17, 18, 19, 20 and 81 more.\n")
        << "the banner once, then per restart its notice and the line of the message it stopped";
}

// Idle readers are replaced in their wait for input: each leaves nothing
// behind, and the half message that the first one had read goes on with
// the next, and the next, to the one that reads its end.
TEST_F(BriskoFaults, IdleReadersAreReplacedWithoutLeakingAndTheNextOneReadsOn) {
    start_event_manager();
    start_child({}, true);
    ASSERT_TRUE(child_.write_input("evtm_text\tsent\n\nevtm_text\thalf\n"));
    ASSERT_TRUE(wait_for_messages(1));
    // The worker stamps its send attempt after the answer has come back;
    // a clock moved on before that stamp would bring no restart.
    ASSERT_TRUE(wait_until_waiting_for_input(child_.pid()));
    ASSERT_TRUE(restart());
    const int threads = fewest(&BriskoChild::thread_count);
    const int descriptors = fewest(&BriskoChild::descriptor_count);
    EXPECT_EQ(threads, expected_threads()) << "the supervisor, the reader and one worker";
    for (int n = 2; n <= 20; ++n) {
        ASSERT_TRUE(restart()) << "restart " << n;
    }
    EXPECT_EQ(comes_back_to(&BriskoChild::thread_count, threads), threads);
    EXPECT_EQ(comes_back_to(&BriskoChild::descriptor_count, descriptors), descriptors);

    ASSERT_TRUE(child_.write_input("evtm_user\tafter\n\n"));
    ASSERT_TRUE(wait_for_messages(2));
    child_.close_input();
    EXPECT_EQ(child_.wait(30), 0);
    const std::vector<std::string> expected = {
        message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "sent\t(absent)" + kTenAbsent),
        message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "half\t(absent)\tafter" + kTenAbsent.substr(9)),
    };
    EXPECT_EQ(received(), expected);
}

// Each worker hangs in its connect and is replaced there: the socket of the
// attempt is closed with it, and the next one reads on. Before the input
// and after the last restart a worker waits in its read, holding no socket.
TEST_F(BriskoFaults, WorkersHungInConnectAreReplacedWithoutLeaking) {
    faults::FullBacklogListener peer;
    ASSERT_NE(peer.port(), 0);
    testsupport::set_env("MORWICK_PORT", std::to_string(peer.port()));
    start_child({}, true);
    ASSERT_TRUE(wait_until([&] { return brisko_stderr() == expected_banner(); }, 20));
    const int threads = fewest(&BriskoChild::thread_count);
    const int descriptors = fewest(&BriskoChild::descriptor_count);
    EXPECT_EQ(threads, expected_threads()) << "the supervisor, the reader and one worker";

    const int kMessages = 20;
    std::string input;
    for (int n = 1; n <= kMessages; ++n)
        input += numbered_message(n).input;
    ASSERT_TRUE(child_.write_input(input));
    unsigned long previous_attempt = 0;
    for (int n = 1; n <= kMessages; ++n) {
        // Message n's worker is inside connect: a socket of a new attempt
        // waits for an answer, and none of an earlier attempt is left. The
        // two are seen together for a moment once in a while (seen under
        // ThreadSanitizer), so the state is awaited; a socket that is left
        // for good keeps it from coming.
        std::vector<unsigned long> attempts;
        ASSERT_TRUE(wait_until(
            [&] {
                attempts = child_.sockets_connecting_to(peer.port());
                return attempts.size() == 1 && attempts[0] != previous_attempt;
            },
            30))
            << "message " << n << ": " << attempts.size()
            << " attempts connecting, where one of its own was awaited (none: it was not sent)";
        previous_attempt = attempts[0];
        ASSERT_TRUE(restart()) << "restart " << n;
    }
    EXPECT_EQ(comes_back_to(&BriskoChild::thread_count, threads), threads);
    EXPECT_EQ(comes_back_to(&BriskoChild::descriptor_count, descriptors), descriptors)
        << "sockets left behind by the restarts";
    EXPECT_TRUE(child_.sockets_connecting_to(peer.port()).empty());
    EXPECT_EQ(restarts(), static_cast<size_t>(kMessages));
    child_.close_input();
    EXPECT_EQ(child_.wait(30), 2) << "every message's send was stopped";
}

// A send cancelled while it held a lock of the client library's own, which
// the next send takes as well: that next worker waits for the lock, where
// no cancellation reaches it, and the program ends at its stop, 10 s after
// the stop was asked for, with status 1.
TEST_F(BriskoFaults, ASendThatLeftTheLibrarysLockTakenEndsTheProgramAtTheNextStop) {
    start_event_manager();
    testsupport::set_env("MORWICK_SEND_HANGS", "own-lock");
    start_child({}, true);
    testsupport::set_env("MORWICK_SEND_HANGS", "");
    ASSERT_TRUE(child_.write_input("evtm_text\tfirst\n\nevtm_text\thang here\n\nevtm_text\tafter\n\n"));
    ASSERT_TRUE(wait_for_messages(1));
    ASSERT_TRUE(restart()) << "the hung send is stopped";
    const std::string stopped =
        "Message 2 was not sent: no answer within 300 seconds, its send was stopped (evtm_text \"hang here\").\n";
    EXPECT_EQ(brisko_stderr(), expected_banner() + kRestartNotice + stopped);
    const double asked = testsupport::seconds_now();
    clock_.advance(kInactivityLimitSeconds + 1);
    EXPECT_EQ(child_.wait(120), 1);
    const double took = testsupport::seconds_now() - asked;
    EXPECT_GE(took, 10 - road::kTimerTickSeconds) << "the stop is waited for 10 s";
    std::cout << "ended " << took << " s after the second stop was asked for\n";
    // The system's text for the timeout is the platform's own.
    const std::string text =
        std::regex_replace(brisko_stderr(), std::regex("the error is \"[^\"\n]+\""), "the error is \"...\"");
    EXPECT_EQ(text, expected_banner() + kRestartNotice + stopped + kRestartNotice +
                        "Message 3 was not sent: no answer within 300 seconds, its send was stopped (evtm_text "
                        "\"after\").\n"
                        "Error stopping thread, the error is \"...\"\n\n"
                        "Messages not sent: 2 of 3, numbers 2, 3.\n");
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(BriskoFaults, StandardInputThatIsClosedOrEmptyAtOnceEndsTheRun) {
    struct Case {
        const char *what;
        StdinKind input;
    };
    const Case cases[] = {
        {"a pipe closed at once", StdinKind::pipe},
        {"no standard input at all", StdinKind::closed},
        {"/dev/null", StdinKind::dev_null},
    };
    start_event_manager();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BriskoChild child;
        BriskoOptions options;
        options.input = c.input;
        EndTimer timer;
        ASSERT_TRUE(child.start(options, path("brisko.out"), path("brisko.err")));
        child.close_input();
        EXPECT_EQ(child.wait(30), 0);
        expect_end_within_poll_window(timer);
        EXPECT_EQ(brisko_stderr(), expected_banner());
        EXPECT_EQ(brisko_stdout(), "");
    }
    EXPECT_TRUE(received().empty());
}

// Standard input that a parent left non-blocking: input not there yet is
// waited for, not taken for the end. A read that fails ends the input with
// a line that names the error, and status 1.
TEST_F(BriskoFaults, InputNotThereYetIsWaitedForAndAReadThatFailsIsNamed) {
    start_event_manager();
    {
        SCOPED_TRACE("a non-blocking pipe, written once the program runs");
        BriskoChild child;
        BriskoOptions options;
        options.input = StdinKind::non_blocking_pipe;
        ASSERT_TRUE(child.start(options, path("brisko.out"), path("brisko.err")));
        ASSERT_TRUE(wait_until([&] { return brisko_stderr() == expected_banner(); }, 30)) << brisko_stderr();
        ASSERT_TRUE(child.write_input("evtm_text\tlate\n\n")) << "the program had ended";
        ASSERT_TRUE(wait_for_messages(1, 30)) << "the message written after the start was never read";
        child.close_input();
        EXPECT_EQ(child.wait(30), 0);
        EXPECT_EQ(brisko_stderr(), expected_banner());
    }
    {
        SCOPED_TRACE("a directory");
        BriskoChild child;
        BriskoOptions options;
        options.input = StdinKind::directory;
        ASSERT_TRUE(child.start(options, path("brisko.out"), path("brisko.err")));
        EXPECT_EQ(child.wait(30), 1);
        EXPECT_EQ(brisko_stderr(), expected_banner() + "Standard input could not be read: Is a directory\n");
    }
    EXPECT_EQ(received().size(), 1u);
}

// Without standard error the texts are lost, and nothing else: the restart
// notice, written while the old worker's connection is open, must not go
// down that connection.
TEST_F(BriskoFaults, WithoutStandardErrorTheTextsAreLostAndNothingElse) {
    faults::SilentPeer peer;
    ASSERT_TRUE(peer.start());
    testsupport::set_env("MORWICK_PORT", std::to_string(peer.port()));
    BriskoOptions options;
    options.stderr_closed = true;
    start_child(options, true);
    ASSERT_TRUE(child_.write_input("computer\t127.0.0.1\nevtm_text\tfirst\nunknown\tfield\n\n"));
    ASSERT_TRUE(wait_until([&] { return peer.received().size() == 1 && !peer.received()[0].empty(); }, 20));
    ASSERT_TRUE(restart()) << "the restart notice comes while the first connection is open";
    ASSERT_TRUE(child_.write_input("computer\t127.0.0.1\nevtm_text\tsecond\n\n"));
    ASSERT_TRUE(wait_until([&] { return peer.received().size() == 2 && !peer.received()[1].empty(); }, 20))
        << "the replacement did not send";
    child_.close_input();
    clock_.advance(kInactivityLimitSeconds + 1);
    EXPECT_EQ(child_.wait(30), 2) << "neither send was answered";
    for (const std::string &connection : peer.received()) {
        EXPECT_EQ(connection.find("Restarting"), std::string::npos)
            << "a restart notice went to the peer: " << connection;
        EXPECT_EQ(connection.find("Unknown field"), std::string::npos) << "a diagnostic went to the peer";
    }
}

// Streams a value of `size` bytes and no line end; returns the run's usage.
ChildUsage run_long_value(BriskoChild &child, size_t size, int *status) {
    ChildUsage usage;
    const std::string piece(1 << 20, 'v');
    bool written = child.write_input("evtm_text\t");
    for (size_t sent = 0; written && sent < size; sent += piece.size())
        written = child.write_input(piece.substr(0, std::min(piece.size(), size - sent)));
    EXPECT_TRUE(written);
    child.close_input();
    *status = child.wait(120, &usage);
    return usage;
}

TEST_F(BriskoFaults, AGigabyteValueWithoutALineEndIsStreamedInBoundedMemory) {
    start_event_manager();
    // The input ends inside the message: it is not sent, and counts so.
    const std::string expected = expected_banner() + "Data portion too big.\nMax. data length is 20478 .\n\n" +
                                 "The input ended inside message 1: it was not sent (no empty line ended it).\n" +
                                 "Messages not sent: 1 of 1, numbers 1.\n";
    int status = -1;
    start_child({});
    ChildUsage megabyte = run_long_value(child_, size_t(1) << 20, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(brisko_stderr(), expected);

    BriskoChild gigabyte_child;
    ASSERT_TRUE(gigabyte_child.start({}, path("brisko.out"), path("brisko.err")));
    ChildUsage gigabyte = run_long_value(gigabyte_child, size_t(1) << 30, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(brisko_stderr(), expected);
    EXPECT_TRUE(received().empty()) << "a message without its ending line is not sent";
    // The reader runs ahead of the worker by up to the input store's size,
    // as far as the machine's timing lets it: the shorter run may have
    // touched only part of the store, the longer one all of it.
    const long store_kb = static_cast<long>(sizeof(brisko::InputStore::bytes) / 1024);
    EXPECT_LE(gigabyte.peak_resident_kb, megabyte.peak_resident_kb * 11 / 10 + store_kb)
        << "peak resident memory (KiB) grew with the value";
}

// The lines (CR LF taken as one line end) that hold no tab: each sends a message.
size_t message_ending_lines(const std::string &raw) {
    size_t count = 0;
    bool tab = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        if (c == '\n' || c == '\r') {
            count += tab ? 0 : 1;
            tab = false;
        } else if (c == '\t') {
            tab = true;
        }
    }
    return count;
}

TEST_F(BriskoFaults, RandomBinaryInputSendsOneMessagePerLineWithoutATab) {
    start_event_manager();
    start_child({});
    std::mt19937 random(20011);
    std::string input(256 * 1024, '\0');
    for (char &c : input)
        c = static_cast<char>(random() & 0xff);
    input += "\n";
    ASSERT_TRUE(child_.write_input(input));
    child_.close_input();
    EXPECT_EQ(child_.wait(120), 0);
    EXPECT_EQ(received().size(), message_ending_lines(input));
    EXPECT_EQ(brisko_stderr().substr(0, expected_banner().size()), expected_banner());
}

TEST_F(BriskoFaults, ZeroBytesEndTextsButNotLines) {
    start_event_manager();
    start_child({});
    const std::string input = "evtm_text\tab\0cd\nevtm_user\t\0gone\n\n"s  // values cut at the zero byte
                              "evtm_text\0junk\tnamed\n\n"s                // the name ends at its zero byte
                              "\0\n"s                                      // a line without a tab
                              "\0\tx\n\n"s;                                // an empty name
    ASSERT_TRUE(child_.write_input(input));
    child_.close_input();
    EXPECT_EQ(child_.wait(20), 0);
    const std::string zeros = "0\t0\t0\t0\t0\t0\t0";
    const std::vector<std::string> expected = {
        message_line("localhost", zeros, "", "ab\t(absent)\t" + kTenAbsent.substr(9)),
        message_line("localhost", zeros, "", "named\t(absent)" + kTenAbsent),
        message_line("localhost", zeros, "", "<empty>\t(absent)" + kTenAbsent),
        message_line("localhost", zeros, "", "<empty>\t(absent)" + kTenAbsent),
    };
    EXPECT_EQ(received(), expected);
    EXPECT_EQ(brisko_stderr(), expected_banner() + "Unknown field  .\n");
}

}  // namespace
