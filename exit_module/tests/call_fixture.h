// The fixture of the tests that call the exit action in process with
// injected call times: the module's state, a scratch log directory and the
// registry that names it, and the events each call reports.
#ifndef EXIT_MODULE_TESTS_CALL_FIXTURE_H
#define EXIT_MODULE_TESTS_CALL_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "exit_module/exit_action.h"
#include "exit_module/log_opening.h"
#include "exit_module/tests/test_support.h"

namespace kestrow_test {

using Events = std::vector<std::pair<EventType, std::string>>;

// The call time the tests count from; the key whose LogDir names the log;
// the first line of the log's header.
const int32_t kCallTime = 1700000000;
const std::string kKey = "SOFTWARE\\Brannick\\Kestrow.DLL";
const char kHeaderFirstLine[] = "# kestrow.dll generated file";

// A string value as the registry holds it: with its terminator.
inline std::string string_value(const std::string &text) {
    return text + std::string(1, '\0');
}

class KestrowCallTest : public ::testing::Test {
protected:
    // `usual_text`: the message text of a call that names none.
    explicit KestrowCallTest(const char *usual_text) : usual_text_(usual_text) {
        memset(&message, 0, sizeof message);
        memset(&action, 0, sizeof action);
    }
    ~KestrowCallTest() override { kestrow::close_log(state); }

    // One call of the exit action at `call_time`: the events it reported.
    Events call(int32_t call_time, const char *text = nullptr) {
        message.evtm_text = text != nullptr ? text : usual_text_;
        reporter.events.clear();
        kestrow::exit_action_pre(state, message, action, call_time, reporter);
        return reporter.events;
    }
    void point_log_dir_at_scratch() { registry.set_log_dir(string_value(logs.path())); }
    std::string log_path() const { return logs.file("kestrow.txt"); }
    std::string opened(unsigned long last_id) const {
        return "The file ' " + log_path() + " ' was opened, last id was " + std::to_string(last_id) + ".";
    }

    ScratchRegistry registry;
    TempDir logs;
    kestrow::KestrowState state;
    RecordingReporter reporter;
    OrlEvtMessage message;
    OrlEvtAction action;

private:
    const char *usual_text_;
};

}  // namespace kestrow_test

#endif
