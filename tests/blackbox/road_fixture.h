// The fixture of the black-box runs: the real programs in a scratch
// directory, the event manager stand-in on an ephemeral loopback port.
#ifndef TESTS_BLACKBOX_ROAD_FIXTURE_H
#define TESTS_BLACKBOX_ROAD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.h"
#ifndef _WIN32
#include "tests/support/proc_view.h"
#include "tests/support/stepped_clock.h"
#endif

namespace road {

using testsupport::ChildProcess;

const double kPollSeconds = 1.0;
const int kInactivityLimitSeconds = 300;
const std::string kRestartNotice = "Restarting processing thread.\n\n";

#ifdef _WIN32
const char kEndKeys[] = "Ctrl-Z and newline";
const double kTimerTickSeconds = 1.0 / 64;  // a Sleep may end this much early
const double kExitSlackSeconds = 1.5;       // process start and end under Wine
#else
const char kEndKeys[] = "Ctrl-D";
const double kTimerTickSeconds = 0;
const double kExitSlackSeconds = 0.6;
#endif

// The slack for ending a process, or BRISKO_TEST_EXIT_SLACK_SECONDS where
// the machine sets it: an emulated processor whose host is busy holds the
// programs up without any figure inside it showing so.
inline double exit_slack_seconds() {
    const char *setting = std::getenv("BRISKO_TEST_EXIT_SLACK_SECONDS");
    const double seconds = setting != nullptr ? std::strtod(setting, nullptr) : 0;
    return seconds > kExitSlackSeconds ? seconds : kExitSlackSeconds;
}

inline std::string expected_banner() {
    return std::string("Welcome to Brisko.exe (Threading version).\n"
                       "Brisko.exe is intended to be a powerful Orvane Velmora console logging tool.\n"
                       "Please supply the information to be transferred over STDIN.\n"
                       "Example:\n"
                       "computer\tlocalhost\n"
                       "evtm_text\tHello world from Brisko.exe!\n"
                       "evtm_node\tnode1.example.com\n"
                       "\n"
                       "Use tab to split field name from data.\n"
                       "Use newline to end line.\n"
                       "Use newline again to finally send this data to Velmora.\n"
                       "You may start now by entering the data of the above example.\n"
                       "\n"
                       "Supported field names (see Velmora SDK Reference Guide):\n"
                       "evtm_time evtm_msgnum evtm_color evtm_attrib evtm_token evtm_flags evtm_type\n"
                       "evtm_severity evtm_text evtm_node evtm_user evtm_category evtm_source\n"
                       "evtm_station evtm_workload evtm_pinfo evtm_bindata evtm_device evtm_udata\n"
                       "evtm_tag\n"
                       "Please note: Not all writeable fields are accepted by Velmora (i.e. evtm_time).\n"
                       "End interactive session with ") +
           kEndKeys + ".\n" + "Brisko.exe was written by the Brisko team.\n\n";
}

const std::string kExample =
    "computer\tlocalhost\nevtm_text\tHello world from Brisko.exe!\nevtm_node\tnode1.example.com\n";
const std::string kTenAbsent = "\t(absent)\t(absent)\t(absent)\t(absent)\t(absent)\t(absent)\t(absent)\t(absent)"
                               "\t(absent)\t(absent)";

// Text files written by Windows programs end their lines in CR LF.
inline std::string without_cr(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    }
    return out;
}

inline std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::make_temp_dir();
        ASSERT_FALSE(dir_.empty());
    }

    // A failed test leaves its files for a look; the programs end first, as
    // Windows keeps open files from being removed.
    void TearDown() override {
        brisko_.kill();
        event_manager_.kill();
        if (!HasFailure())
            testsupport::remove_tree(dir_);
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Starts the event manager stand-in on an ephemeral loopback port and
    // points the client library at it.
    void start_event_manager(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {EVTMGR_PATH, "--port", "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        // A fresh file: a line of an earlier run must not be taken for this one's.
        ASSERT_TRUE(testsupport::write_file(path("evtmgr.out"), ""));
        ASSERT_TRUE(event_manager_.start(argv, path("evtmgr.out"), path("evtmgr.err")));
        const std::regex ready("^listening on port ([0-9]+)\r?\n");
        std::smatch match;
        for (double deadline = testsupport::seconds_now() + 20; testsupport::seconds_now() < deadline;) {
            std::string out = testsupport::read_file(path("evtmgr.out"));
            if (std::regex_search(out, match, ready)) {
                port_ = match[1];
                testsupport::set_env("MORWICK_PORT", port_);
                return;
            }
            testsupport::sleep_seconds(0.02);
        }
        FAIL() << "the event manager stand-in did not get ready: " << testsupport::read_file(path("evtmgr.err"));
    }

    void start_brisko(std::vector<std::string> wrapper = {}) {
        wrapper.push_back(BRISKO_PATH);
        ASSERT_TRUE(brisko_.start(wrapper, path("brisko.out"), path("brisko.err")));
    }

    std::vector<std::string> received() const {
        std::vector<std::string> messages;
        for (const std::string &line : split_lines(without_cr(testsupport::read_file(path("evtmgr.out"))))) {
            if (line.rfind("message\t", 0) == 0)
                messages.push_back(line);
        }
        return messages;
    }

    bool wait_until(const std::function<bool()> &done, double seconds) const {
        for (double deadline = testsupport::seconds_now() + seconds; testsupport::seconds_now() < deadline;) {
            if (done())
                return true;
            testsupport::sleep_seconds(0.02);
        }
        return done();
    }

    bool wait_for_messages(size_t count, double seconds = 20) const {
        return wait_until([&] { return received().size() >= count; }, seconds);
    }

    std::string brisko_stderr() const { return without_cr(testsupport::read_file(path("brisko.err"))); }
    std::string brisko_stdout() const { return testsupport::read_file(path("brisko.out")); }

    size_t restarts() const {
        const std::string err = brisko_stderr();
        size_t count = 0;
        for (size_t at = 0; (at = err.find(kRestartNotice, at)) != std::string::npos; at += kRestartNotice.size())
            ++count;
        return count;
    }

    // The moment from which the end of a run is timed: taken before the test
    // ends the input, so that the program cannot have seen the end earlier.
    struct EndTimer {
        double started = testsupport::seconds_now();
        double stall_at_start = testsupport::machine_stall_seconds();
    };

    // A program ends one to two poll periods after its input has ended. An
    // end before one poll period is always a fault. A later end than two is
    // allowed the slack for ending a process, plus whatever time the kernel
    // saw work wait for the machine meanwhile: lateness that is the
    // machine's, not the program's. Where the system keeps no such figures,
    // only the slack is allowed.
    static void expect_end_within_poll_window(const EndTimer &timer) {
        const double elapsed = testsupport::seconds_now() - timer.started;
        const double stall_now = testsupport::machine_stall_seconds();
        const double stalled = timer.stall_at_start >= 0 && stall_now >= 0 ? stall_now - timer.stall_at_start : 0;
        EXPECT_GE(elapsed, kPollSeconds - kTimerTickSeconds) << "ended before a poll period had passed";
        EXPECT_LE(elapsed, 2 * kPollSeconds + exit_slack_seconds() + stalled)
            << "ended late; the machine held work up for " << stalled << " s of it";
    }

    // Closes standard input; the program must end with `status` (0: every
    // message sent, 2: not every one) one to two poll periods later.
    void expect_clean_end_after_input_closes(int status = 0) {
        EndTimer timer;
        brisko_.close_input();
        EXPECT_EQ(brisko_.wait(30), status);
        expect_end_within_poll_window(timer);
    }

#ifndef _WIN32
    // What starts brisko on a clock of its own, which stands still until
    // restart_worker moves it (start_brisko's wrapper).
    std::vector<std::string> stepped_clock_wrapper() {
        std::vector<std::string> wrapper = {"env"};
        for (const std::string &entry : stepped_clock_environment())
            wrapper.push_back(entry);
        return wrapper;
    }

    std::vector<std::string> stepped_clock_environment() {
        EXPECT_TRUE(clock_.create(path("clock"))) << "no control file for the stepped clock";
        return clock_.environment();
    }

    // Moves the clock of brisko (process `pid`) past the inactivity limit
    // and waits until the restart that this brings about is over: the
    // worker that stood before is gone and its replacement runs, so that as
    // many threads run as before, but not the same ones. The replacement
    // holds the input from then on. The clock stands still again until the
    // next call, so no other restart can come between.
    ::testing::AssertionResult restart_worker(long pid, double seconds = 60) {
        const std::vector<long> before = testsupport::thread_ids(static_cast<pid_t>(pid));
        std::vector<long> now;
        clock_.advance(kInactivityLimitSeconds + 1);
        bool ended = false;
        if (wait_until(
                [&] {
                    now = testsupport::thread_ids(static_cast<pid_t>(pid));
                    ended = pid == brisko_.id() && brisko_.wait(0) != -1;
                    return (now.size() == before.size() && now != before) || ended;
                },
                seconds) &&
            !ended)
            return ::testing::AssertionSuccess();
        // The standard error shows why, e.g. a clock library that could not be preloaded.
        return ::testing::AssertionFailure()
               << "no restart within " << seconds << " s: threads " << ids_text(before)
               << " before the clock moved on, " << ids_text(now) << " at the end; standard error:\n"
               << brisko_stderr();
    }

    // Waits until brisko (process `pid`) has dealt with all the input
    // written so far and waits for more. Once a write has returned, the
    // reader and then the worker are awake until they are done with it;
    // a worker in a send holds its connection. So every thread asleep and
    // no socket open means the worker waits for input.
    ::testing::AssertionResult wait_until_waiting_for_input(long pid, double seconds = 60) {
        auto waiting = [pid] {
            for (const std::string &target : testsupport::descriptor_targets(static_cast<pid_t>(pid))) {
                if (target.rfind("socket:", 0) == 0)
                    return false;
            }
            return testsupport::all_threads_asleep(static_cast<pid_t>(pid));
        };
        if (wait_until(waiting, seconds))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "brisko did not come to wait for input within " << seconds << " s";
    }

    static std::string ids_text(const std::vector<long> &ids) {
        std::string text = "[";
        for (long id : ids)
            text += (text.size() > 1 ? " " : "") + std::to_string(id);
        return text + "]";
    }

    testsupport::SteppedClock clock_;
#endif

    std::string dir_;
    std::string port_;
    ChildProcess event_manager_;
    ChildProcess brisko_;
};

inline std::string message_line(const std::string &node, const std::string &integers, const std::string &severity,
                                const std::string &texts) {
    return "message\t" + node + "\t" + integers + "\t" + severity + "\t" + texts;
}

}  // namespace road

#endif
