// brisko under faults, run as the real program: peers that refuse or never
// answer, closed standard streams, a gigabyte value, binary input, zero bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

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
using road::kTenAbsent;
using road::message_line;

const std::string kRestartNotice = "Restarting processing thread.\n\n";
// 300 seconds of the program's clock pass in 0.3.
const int kFastClock = 1000;

// A sanitizer runtime may keep threads of its own in the child (ThreadSanitizer
// has a background thread); the run that builds with one says how many.
int sanitizer_threads() {
    const char *count = std::getenv("BRISKO_TEST_SANITIZER_THREADS");
    return count != nullptr ? std::atoi(count) : 0;
}

class BriskoFaults : public road::Road {
protected:
    void start_child(const BriskoOptions &options) {
        ASSERT_TRUE(child_.start(options, path("brisko.out"), path("brisko.err")));
        started_at_ = testsupport::seconds_now();
    }

    size_t restarts() const {
        std::string err = brisko_stderr();
        size_t count = 0;
        for (size_t at = 0; (at = err.find(kRestartNotice, at)) != std::string::npos; at += kRestartNotice.size())
            ++count;
        return count;
    }

    // The fewest seen over a few samples: a count caught in passing (a
    // descriptor of an event-log entry, say) does not count.
    int settled(int (BriskoChild::*count)() const) const {
        int fewest = (child_.*count)();
        for (int i = 0; i < 50; ++i) {
            testsupport::sleep_seconds(0.02);
            fewest = std::min(fewest, (child_.*count)());
        }
        return fewest;
    }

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
    EXPECT_EQ(child_.wait(60), 0);
    std::string expected = expected_banner();
    for (int n = 1; n <= kMessages; ++n)
        expected += "Error writing to Velmora on host localhost, error -1004 .\n";
    EXPECT_EQ(brisko_stderr(), expected);
}

// Each worker hangs in its send; the next one reads on. Messages come in
// batches, so that a replacement finds some already in the shared buffer
// and some still in the pipe.
TEST_F(BriskoFaults, HungSendsAreReplacedAHundredTimesWithoutLeakingAndEveryMessageArrivesOnce) {
    start_event_manager({"--never-reply"});
    BriskoOptions options;
    options.clock_rate = kFastClock;
    start_child(options);
    const int kMessages = 101;  // the first worker's and one per restart
    std::vector<std::string> expected;
    int threads_at_start = -1;
    int descriptors_at_start = -1;
    for (int written = 0, batch = 1; written < kMessages; batch = batch % 4 + 1) {
        std::string input;
        for (int i = 0; i < batch && written < kMessages; ++i) {
            NumberedMessage message = numbered_message(++written);
            input += message.input;
            expected.push_back(message.arrives_as);
        }
        ASSERT_TRUE(child_.write_input(input));
        ASSERT_TRUE(wait_for_messages(static_cast<size_t>(written), 60))
            << "stuck after " << received().size() << " messages";
        if (threads_at_start < 0) {
            // The first worker hangs in its send, holding its connection.
            threads_at_start = settled(&BriskoChild::thread_count);
            descriptors_at_start = settled(&BriskoChild::descriptor_count);
        }
    }
    // The latest worker hangs in its send, just as the first one did.
    EXPECT_EQ(settled(&BriskoChild::thread_count), threads_at_start);
    EXPECT_EQ(settled(&BriskoChild::descriptor_count), descriptors_at_start);
    EXPECT_EQ(threads_at_start, 2 + sanitizer_threads()) << "the supervisor and one worker";
    EXPECT_GE(restarts(), static_cast<size_t>(kMessages - 1));

    child_.close_input();
    EXPECT_EQ(child_.wait(60), 0) << "the worker after the next restart sees the end";
    EXPECT_EQ(received(), expected) << "every message once, in order";
    std::string notices;
    for (size_t i = 0; i < restarts(); ++i)
        notices += kRestartNotice;
    EXPECT_EQ(brisko_stderr(), expected_banner() + notices) << "nothing but restart notices after the banner";
}

// Idle readers are replaced in their wait for input: each leaves nothing
// behind, and the half message the first one had read is lost.
TEST_F(BriskoFaults, IdleReadersAreReplacedWithoutLeakingAndTheNextOneReadsOn) {
    start_event_manager();
    BriskoOptions options;
    options.clock_rate = kFastClock;
    start_child(options);
    ASSERT_TRUE(child_.write_input("evtm_text\tsent\n\nevtm_text\thalf\n"));
    ASSERT_TRUE(wait_for_messages(1));
    ASSERT_TRUE(wait_until([&] { return restarts() >= 1; }, 20));
    const int threads = settled(&BriskoChild::thread_count);
    const int descriptors = settled(&BriskoChild::descriptor_count);
    ASSERT_TRUE(wait_until([&] { return restarts() >= 20; }, 60));
    EXPECT_EQ(settled(&BriskoChild::thread_count), threads);
    EXPECT_EQ(settled(&BriskoChild::descriptor_count), descriptors);
    EXPECT_EQ(threads, 2 + sanitizer_threads()) << "the supervisor and one worker";

    ASSERT_TRUE(child_.write_input("evtm_user\tafter\n\n"));
    ASSERT_TRUE(wait_for_messages(2));
    child_.close_input();
    EXPECT_EQ(child_.wait(30), 0);
    const std::vector<std::string> expected = {
        message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "sent\t(absent)" + kTenAbsent),
        message_line("localhost", "0\t0\t0\t0\t0\t0\t0", "", "<empty>\t(absent)\tafter" + kTenAbsent.substr(9)),
    };
    EXPECT_EQ(received(), expected);
}

// Each worker hangs in its connect and is replaced there: the socket of the
// attempt is closed with it, and the next one reads on. Before the input
// and after the last restart a worker waits in its read, holding no socket.
TEST_F(BriskoFaults, WorkersHungInConnectAreReplacedWithoutLeaking) {
    faults::FullBacklogListener peer;
    ASSERT_NE(peer.port(), 0);
    testsupport::sleep_seconds(0.2);  // the queue's connections complete
    testsupport::set_env("MORWICK_PORT", std::to_string(peer.port()));
    BriskoOptions options;
    options.clock_rate = kFastClock;
    start_child(options);
    ASSERT_TRUE(wait_until([&] { return brisko_stderr() == expected_banner(); }, 20));
    const int threads = settled(&BriskoChild::thread_count);
    const int descriptors = settled(&BriskoChild::descriptor_count);
    EXPECT_EQ(threads, 2 + sanitizer_threads()) << "the supervisor and one worker";

    const int kMessages = 20;
    std::string input;
    for (int n = 1; n <= kMessages; ++n)
        input += numbered_message(n).input;
    ASSERT_TRUE(child_.write_input(input));
    ASSERT_TRUE(wait_until([&] { return restarts() >= static_cast<size_t>(kMessages); }, 60));
    EXPECT_EQ(settled(&BriskoChild::thread_count), threads);
    EXPECT_EQ(settled(&BriskoChild::descriptor_count), descriptors) << "sockets left behind by the restarts";
    child_.close_input();
    EXPECT_EQ(child_.wait(30), 0);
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
        ASSERT_TRUE(child.start(options, path("brisko.out"), path("brisko.err")));
        double started = testsupport::seconds_now();
        child.close_input();
        EXPECT_EQ(child.wait(20), 0);
        EXPECT_LE(testsupport::seconds_now() - started, 2.0 + road::kExitSlackSeconds);
        EXPECT_EQ(brisko_stderr(), expected_banner());
        EXPECT_EQ(brisko_stdout(), "");
    }
    EXPECT_TRUE(received().empty());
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
    options.clock_rate = kFastClock;
    start_child(options);
    ASSERT_TRUE(child_.write_input("computer\t127.0.0.1\nevtm_text\tfirst\nunknown\tfield\n\n"));
    ASSERT_TRUE(wait_until([&] { return peer.received().size() == 1 && !peer.received()[0].empty(); }, 20));
    ASSERT_TRUE(child_.write_input("computer\t127.0.0.1\nevtm_text\tsecond\n\n"));
    ASSERT_TRUE(wait_until([&] { return peer.received().size() == 2 && !peer.received()[1].empty(); }, 20))
        << "the replacement did not send";
    child_.close_input();
    EXPECT_EQ(child_.wait(30), 0);
    for (const std::string &connection : peer.received()) {
        EXPECT_EQ(connection.find("Restarting"), std::string::npos) << "a restart notice went to the peer: " << connection;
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
    const std::string expected = expected_banner() + "Data portion too big.\nMax. data length is 20478 .\n\n";
    int status = -1;
    start_child({});
    ChildUsage megabyte = run_long_value(child_, size_t(1) << 20, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(brisko_stderr(), expected);

    BriskoChild gigabyte_child;
    ASSERT_TRUE(gigabyte_child.start({}, path("brisko.out"), path("brisko.err")));
    ChildUsage gigabyte = run_long_value(gigabyte_child, size_t(1) << 30, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(brisko_stderr(), expected);
    EXPECT_TRUE(received().empty()) << "a message without its ending line is not sent";
    EXPECT_LE(gigabyte.peak_resident_kb, megabyte.peak_resident_kb * 11 / 10)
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
