// Kestrow under every fault of its calls to the world, one fault a run:
// each entry of the file layer's and the configuration store's tables of
// calls (platform/logfile.h, platform/registry.h) and each allocation fails
// at its 1st, 2nd, ... use in a run, once and from there on for good, as a
// countdown over the whole run. Whatever fails, every action returns; no
// row is torn or glued to a piece of another; each row the files do not
// hold was said lost by a warning in its own action, and used up its
// identifier; a purge either empties the file or says it could not.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "exit_module/exit_action.h"
#include "exit_module/log_opening.h"
#include "exit_module/log_writer.h"
#include "exit_module/tests/call_fixture.h"
#include "platform/logfile.h"
#include "platform/registry.h"

namespace {

// The calls that fail, by their entries; an append fails as a full disk
// (nothing written) and as a write cut short (half of it).
enum Call {
    open_log,
    close_log,
    status_ok,
    truncate_log,
    append_nothing,
    append_half,
    cut_back,
    link,
    read_at,
    size,
    exists,
    move,
    open_to_read,
    registry_open,
    registry_query,
    memory,
    kCalls,
};

const char *const kCallNames[kCalls] = {
    "open",    "close", "status_ok", "truncate", "append (full disk)", "append (cut short)", "cut_back",       "link",
    "read_at", "size",  "exists",    "move",     "open_to_read",       "registry open",      "registry query", "memory",
};

// One run's countdown: the uses of each call so far, and the one use (or,
// for good, every use from it on) that fails. An append is one use of both
// its faults.
struct Countdown {
    int uses[kCalls] = {};
    int failing = kCalls;  // kCalls: none
    int at = 0;
    bool for_good = false;
    bool counting = false;  // only inside the module's calls
    bool fails(int call, int use) const { return call == failing && (use == at || (for_good && use > at)); }
    bool strikes(int call) { return counting && fails(call, ++uses[call]); }
    bool append_strikes() {
        if (!counting)
            return false;
        const int use = ++uses[append_nothing];
        uses[append_half] = use;
        return fails(append_nothing, use) || fails(append_half, use);
    }
};

Countdown g_countdown;

const platform::LogfileCalls &sys = platform::kSystemLogfileCalls;

int faulty_open(const char *path, int *error_number) {
    if (g_countdown.strikes(open_log)) {
        *error_number = EIO;
        return -1;
    }
    return sys.open(path, error_number);
}
void faulty_close(int descriptor) {
    g_countdown.strikes(close_log);  // a close that fails still lets the descriptor go
    sys.close(descriptor);
}
bool faulty_status_ok(int descriptor) {
    return !g_countdown.strikes(status_ok) && sys.status_ok(descriptor);
}
bool faulty_truncate(int descriptor) {
    return !g_countdown.strikes(truncate_log) && sys.truncate(descriptor);
}
size_t faulty_append(int descriptor, const char *bytes, size_t count) {
    if (!g_countdown.append_strikes())
        return sys.append(descriptor, bytes, count);
    return g_countdown.failing == append_half && count > 1 ? sys.append(descriptor, bytes, count / 2) : 0;
}
bool faulty_cut_back(int descriptor, size_t written) {
    return !g_countdown.strikes(cut_back) && sys.cut_back(descriptor, written);
}
bool faulty_link(int descriptor, platform::LogfileLink *link_out) {
    return !g_countdown.strikes(link) && sys.link(descriptor, link_out);
}
long faulty_read_at(int descriptor, uint64_t offset, char *buffer, size_t count) {
    return g_countdown.strikes(read_at) ? -1 : sys.read_at(descriptor, offset, buffer, count);
}
bool faulty_size(int descriptor, uint64_t *bytes) {
    return !g_countdown.strikes(size) && sys.size(descriptor, bytes);
}
// A look that fails counts as something there (platform/logfile.h).
bool faulty_exists(const char *path) {
    return g_countdown.strikes(exists) || sys.exists(path);
}
uint32_t faulty_move(const char *from, const char *to) {
    return g_countdown.strikes(move) ? 5u : sys.move(from, to);
}
int faulty_open_to_read(const char *path) {
    return g_countdown.strikes(open_to_read) ? -1 : sys.open_to_read(path);
}
uint32_t faulty_registry_open(const char *root_variable, const char *subkey, platform::RegistryKey *key) {
    return g_countdown.strikes(registry_open) ? 5u
                                              : platform::kSystemRegistryCalls.open_key(root_variable, subkey, key);
}
uint32_t faulty_registry_query(platform::RegistryKey key, const char *name, char *buffer, uint32_t *bytes,
                               uint32_t *type) {
    if (g_countdown.strikes(registry_query))
        return 5u;
    return platform::kSystemRegistryCalls.query_value(key, name, buffer, bytes, type);
}

const platform::LogfileCalls kFaultyLogfileCalls = {
    faulty_open, faulty_close,   faulty_status_ok, faulty_truncate, faulty_append, faulty_cut_back,
    faulty_link, faulty_read_at, faulty_size,      faulty_exists,   faulty_move,   faulty_open_to_read,
};
const platform::RegistryCalls kFaultyRegistryCalls = {faulty_registry_open, faulty_registry_query,
                                                      platform::kSystemRegistryCalls.close_key};

// What one action reported; its recording allocates outside the count.
struct CountingPaused {
    bool was = g_countdown.counting;
    CountingPaused() { g_countdown.counting = false; }
    ~CountingPaused() { g_countdown.counting = was; }
};
struct MatrixReporter : Reporter {
    kestrow_test::Events events;
    void report(EventType type, const std::string &text) override {
        CountingPaused paused;
        events.emplace_back(type, text);
    }
    void report_fixed(EventType type, const char *text) override {
        CountingPaused paused;
        events.emplace_back(type, text);
    }
};

}  // namespace

void *operator new(size_t bytes) {
    if (g_countdown.strikes(memory))
        throw std::bad_alloc();
    void *block = malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
void *operator new[](size_t bytes) {
    return operator new(bytes);
}
void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
    if (g_countdown.strikes(memory))
        return nullptr;
    return malloc(bytes != 0 ? bytes : 1);
}
void *operator new[](size_t bytes, const std::nothrow_t &tag) noexcept {
    return operator new(bytes, tag);
}
// Not inlined where the blocks are used: the compiler would take malloc's
// block given out by operator new for a mismatch.
__attribute__((noinline)) void operator delete(void *block) noexcept {
    free(block);
}
__attribute__((noinline)) void operator delete[](void *block) noexcept {
    free(block);
}
__attribute__((noinline)) void operator delete(void *block, size_t) noexcept {
    free(block);
}
__attribute__((noinline)) void operator delete[](void *block, size_t) noexcept {
    free(block);
}

namespace {

using kestrow_test::kLineEnd;
using kestrow_test::read_file;

const int32_t T = kestrow_test::kCallTime;

// The run's actions before its purge: the third is long enough to make the
// file pass MaxSize, so that the log is rotated before its row and after.
struct Action {
    int32_t at;
    std::string text;
};
std::vector<Action> actions_before_purge() {
    return {{T, "one"}, {T, "two"}, {T + 1, "three " + std::string(3000, 'x')}, {T + 1, "four"}, {T + 2, "five"}};
}
const char kAfterPurge[] = "after the purge";

// A line of a file as a reader takes it: a row's identifier and text, or
// a piece, or the header.
struct Line {
    bool row = false;
    bool header = false;
    long identifier = 0;
    std::string text;
};

std::vector<Line> lines_of(const std::string &contents) {
    std::vector<Line> lines;
    for (size_t start = 0; start < contents.size();) {
        size_t end = contents.find(kLineEnd, start);
        if (end == std::string::npos)
            end = contents.size();
        const std::string line = contents.substr(start, end - start);
        start = end + strlen(kLineEnd);
        Line read;
        read.header = line.rfind("#", 0) == 0;
        std::vector<std::string> columns = kestrow_test::split(line, '\t');
        read.row = !read.header && columns.size() == 48;
        if (read.row) {
            read.identifier = strtol(columns[0].c_str(), nullptr, 10);
            read.text = columns[9];
        } else {
            read.text = line;
        }
        lines.push_back(read);
    }
    return lines;
}

bool has_warning(const kestrow_test::Events &events) {
    for (const auto &event : events) {
        if (event.first == EventType::warning)
            return true;
    }
    return false;
}

// The outcome of one run, as the checks below count it.
struct Outcome {
    std::vector<std::string> faults;  // what went wrong: empty when all held
    int rows_lost = 0;                // rows said lost
};

class KestrowFaultMatrix : public kestrow_test::KestrowCallTest {
protected:
    KestrowFaultMatrix() : KestrowCallTest("row") {
        point_log_dir_at_scratch();
        registry.set_value("MaxSize", "2000\n", platform::kRegistryString);
        registry.set_value("MaxFiles", "3\n", platform::kRegistryString);
    }
    ~KestrowFaultMatrix() override {
        g_countdown = Countdown();
        platform::g_logfile_calls = sys;
        platform::g_registry_calls = platform::kSystemRegistryCalls;
    }

    // A file of two rows from an earlier load of the module, then this
    // load's run under `countdown`: the actions, a purge, one action after
    // it, the unload. What went wrong, by the rules above.
    Outcome run(const Countdown &countdown) {
        Outcome outcome;
        kestrow::close_log(state);
        state = kestrow::KestrowState();
        for (int number = 1; number <= 3; ++number)
            remove(older_path(number).c_str());
        kestrow_test::write_file(log_path(), seed_);
        platform::g_logfile_calls = kFaultyLogfileCalls;
        platform::g_registry_calls = kFaultyRegistryCalls;
        g_countdown = countdown;

        const std::vector<Action> actions = actions_before_purge();
        std::vector<kestrow_test::Events> said;
        for (const Action &action_now : actions)
            said.push_back(act(action_now.at, action_now.text.c_str(), &outcome));
        g_countdown.counting = false;
        const std::string before_purge =
            read_file(older_path(3)) + read_file(older_path(2)) + read_file(older_path(1)) + read_file(log_path());
        const kestrow_test::Events purge_said = act(T + 3, kestrow::kPurgePhrase, &outcome);
        const kestrow_test::Events after_said = act(T + 3, kAfterPurge, &outcome);
        g_countdown.counting = true;
        kestrow::close_log(state);
        g_countdown.counting = false;
        platform::g_logfile_calls = sys;
        platform::g_registry_calls = platform::kSystemRegistryCalls;

        check_rows_before_purge(lines_of(before_purge), actions, said, &outcome);
        check_purge(purge_said, after_said, &outcome);
        return outcome;
    }

    std::string older_path(int number) const { return logs.file("kestrow." + std::to_string(number) + ".txt"); }

    // The seed: two rows written by a load without faults.
    void make_seed() {
        kestrow_test::write_file(log_path(), "");
        call(T - 10, "seed 1");
        call(T - 10, "seed 2");
        kestrow::close_log(state);
        state = kestrow::KestrowState();
        seed_ = read_file(log_path());
    }

private:
    kestrow_test::Events act(int32_t at, const char *text, Outcome *outcome) {
        MatrixReporter sink;
        message.evtm_text = text;
        g_countdown.counting = true;
        try {
            kestrow::exit_action(state, message, action, at, sink);
        } catch (...) {
            g_countdown.counting = false;
            outcome->faults.push_back(std::string("an exception left the action \"") + text + "\"");
        }
        g_countdown.counting = false;
        return sink.events;
    }

    // Before the purge the two files hold every row once, whole, numbered
    // on from the seed with a gap for each lost row; each row missing was
    // said lost in its own action.
    void check_rows_before_purge(const std::vector<Line> &lines, const std::vector<Action> &actions,
                                 const std::vector<kestrow_test::Events> &said, Outcome *outcome) {
        next_identifier_ = 3;  // after the seed's two rows
        unopened_said_ = false;
        std::vector<long> identifier_of(actions.size(), 0);
        long last_identifier = 0;
        for (const Line &line : lines) {
            if (line.header)
                continue;
            if (!line.row) {
                if (g_countdown.failing != append_half && g_countdown.failing != cut_back)
                    outcome->faults.push_back("a line that is not a row: \"" + line.text.substr(0, 60) + "\"");
                continue;
            }
            if (line.identifier <= last_identifier)
                outcome->faults.push_back("identifier " + std::to_string(line.identifier) + " after " +
                                          std::to_string(last_identifier));
            last_identifier = line.identifier;
            for (size_t i = 0; i < actions.size(); ++i) {
                if (line.text != actions[i].text)
                    continue;
                if (identifier_of[i] != 0)
                    outcome->faults.push_back("the row \"" + actions[i].text.substr(0, 20) + "\" twice");
                identifier_of[i] = line.identifier;
            }
        }
        for (size_t i = 0; i < actions.size(); ++i) {
            if (identifier_of[i] != 0)
                take_row(actions[i].text, identifier_of[i], said[i], outcome);
            else
                take_lost_row(actions[i].text, said[i], outcome);
        }
    }

    // While the log is not open (an attempt to open it failed and said so),
    // the actions until the next attempt have no row and no identifier, as
    // the guide says; any other row missing was said lost in its own action
    // and used up its identifier.
    void take_row(const std::string &text, long identifier, const kestrow_test::Events &said, Outcome *outcome) {
        note_opening(said);
        if (identifier != next_identifier_)
            outcome->faults.push_back("the row \"" + text.substr(0, 20) + "\" has identifier " +
                                      std::to_string(identifier) + ", not " + std::to_string(next_identifier_));
        next_identifier_ = identifier + 1;
    }
    void take_lost_row(const std::string &text, const kestrow_test::Events &said, Outcome *outcome) {
        note_opening(said);
        ++outcome->rows_lost;
        if (said_about_opening(said, "Could not write"))
            ++next_identifier_;
        else if (!unopened_said_)
            outcome->faults.push_back("the row \"" + text.substr(0, 20) + "\" lost in silence");
    }
    void note_opening(const kestrow_test::Events &said) {
        if (said_about_opening(said, "was opened") || said_about_opening(said, "was moved"))
            unopened_said_ = false;
        if (said_about_opening(said, "Could not open file") || said_about_opening(said, "Error "))
            unopened_said_ = true;
    }

    static bool said_about_opening(const kestrow_test::Events &events, const char *words) {
        for (const auto &event : events) {
            if (event.second.find(words) != std::string::npos)
                return true;
        }
        return false;
    }

    // The purge empties the file, or says it could not. Its own action's
    // row and the next are then the file's first two (identifiers 1 and
    // 2), or said lost.
    void check_purge(const kestrow_test::Events &purge_said, const kestrow_test::Events &after_said, Outcome *outcome) {
        bool purged = false;
        for (const auto &event : purge_said)
            purged = purged || event.second.find("was purged") != std::string::npos;
        if (!purged && !has_warning(purge_said) && state.log_descriptor >= 0)
            outcome->faults.push_back("the purge neither emptied the file nor said why");
        if (purged)
            next_identifier_ = 1;
        struct After {
            const char *text;
            const kestrow_test::Events &said;
            long identifier;
        } after[] = {{kestrow::kPurgePhrase, purge_said, 0}, {kAfterPurge, after_said, 0}};
        for (const Line &line : lines_of(read_file(log_path()))) {
            if (!line.row)
                continue;
            bool known = false;
            for (After &row : after) {
                if (line.text == row.text) {
                    known = true;
                    row.identifier = line.identifier;
                }
            }
            if (purged && !known)
                outcome->faults.push_back("a row kept by a purge: \"" + line.text.substr(0, 20) + "\"");
        }
        for (const After &row : after) {
            if (row.identifier != 0 && purged)
                take_row(row.text, row.identifier, row.said, outcome);
            else if (row.identifier == 0)
                take_lost_row(row.text, row.said, outcome);
        }
    }

    long next_identifier_ = 0;    // what the next row must have
    bool unopened_said_ = false;  // an attempt to open the log failed and said so
    std::string seed_;
};

TEST_F(KestrowFaultMatrix, EveryFaultAtEveryUseLosesNoRowInSilence) {
    make_seed();
    Outcome clean = run(Countdown());
    ASSERT_TRUE(clean.faults.empty()) << clean.faults[0];
    ASSERT_EQ(clean.rows_lost, 0) << "a run without faults loses nothing";
    const Countdown uses = g_countdown;

    int runs = 0, runs_losing = 0, rows_lost = 0;
    for (int call_failing = 0; call_failing < kCalls; ++call_failing) {
        const int used = uses.uses[call_failing];
        for (int at = 1; at <= used; ++at) {
            for (bool for_good : {false, true}) {
                Countdown countdown;
                countdown.failing = call_failing;
                countdown.at = at;
                countdown.for_good = for_good;
                Outcome outcome = run(countdown);
                ++runs;
                runs_losing += outcome.rows_lost > 0;
                rows_lost += outcome.rows_lost;
                for (const std::string &fault : outcome.faults)
                    ADD_FAILURE() << kCallNames[call_failing] << " failing at use " << at
                                  << (for_good ? " and after" : " once") << ": " << fault;
            }
        }
    }
    printf("%d runs: the uses of a run without faults", runs);
    for (int call = 0; call < kCalls; ++call)
        printf("%s %s %d", call == 0 ? "" : ",", kCallNames[call], uses.uses[call]);
    printf("; %d runs lost rows, %d rows in all, each said lost\n", runs_losing, rows_lost);
}

}  // namespace
