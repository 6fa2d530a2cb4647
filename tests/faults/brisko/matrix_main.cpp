// Brisko with one fault put into its calls to the outside world, for the
// fault matrix (fault_matrix.py). The program is the product's, through
// the table of outside calls (submitter/outside.h); only the table's
// entries and operator new are this file's.
//
//   BRISKO_MATRIX_DIR=<folder>   where the run leaves what the driver reads:
//                                sent.txt (the evtm_text of each message
//                                handed over, a line each), events.txt (the
//                                event log's entries, a line each) and, with
//                                BRISKO_MATRIX_COUNT=1, uses.txt (the name of
//                                the call at each use, a line each: the
//                                program may end without returning)
//   BRISKO_FAULT="<call> <kind> <point>[;<call> <kind> <point>]"
//                                the fault: at the point-th use of the call
//                                (1 for the first), or from it on for the
//                                kinds that say so; a second one for a run
//                                that meets a fault after another (a stop
//                                after a hung send). Without it, no fault.
//
// Calls and kinds (kCalls):
//   read_stdin, write_stdout, write_stderr, write_event, start_thread,
//   stop_thread, send: error (that use fails), errors (it and every later
//   one fail), hang (that use never returns), hangs (it and every later one
//   never return: a pipe that nobody reads), late (it returns after 400 s
//   of the program's clock);
//   ticks, guard_clock: jump (the clock steps 400 s forward at that
//   reading), late (the reading comes 400 s late);
//   memory (operator new): error (that allocation fails), errors (it and
//   every later one fail).
//
// The program's clocks run fast, so that 300 s pass in 0.3 s: the tick
// count and the supervisor's pauses 1000 times, the guard's clock and its
// pauses and the forced stop's wait 20 times (so that the last words still
// have a quarter of a second on a busy machine). A send or a pause that a
// busy machine holds up for 0.3 s is then replaced as a hung one: the run
// still ends in one of its three outcomes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "submitter/outside.h"
#include "submitter/program.h"
#include "tests/faults/brisko/matrix_files.h"

namespace {

enum Call : unsigned {
    read_stdin,
    write_stdout,
    write_stderr,
    write_event,
    start_thread,
    stop_thread,
    ticks,
    guard_clock,
    send,
    memory,
    kCallCount
};

const char *const kCalls[kCallCount] = {"read_stdin",  "write_stdout", "write_stderr", "write_event", "start_thread",
                                        "stop_thread", "ticks",        "guard_clock",  "send",        "memory"};

enum class Kind { none, error, errors, hang, hangs, late, jump };

const struct {
    const char *name;
    Kind kind;
} kKinds[] = {{"error", Kind::error}, {"errors", Kind::errors}, {"hang", Kind::hang},
              {"hangs", Kind::hangs}, {"late", Kind::late},     {"jump", Kind::jump}};

const uint64_t kTicksRate = 1000;
const uint64_t kGuardRate = 20;
const uint64_t kLateMs = 400 * 1000;  // of the program's clock
const int kRefused = -1004;           // the client library's "connection refused"

// The faults, read once before the program starts.
struct Fault {
    Call call = kCallCount;
    Kind kind = Kind::none;
    unsigned point = 0;
};
const unsigned kMostFaults = 2;
Fault faults[kMostFaults];
// How often each call has been made.
std::atomic<unsigned> uses[kCallCount];
// Whether operator new counts yet: from the program's start on.
std::atomic<bool> counting_memory{false};
// The paths of the files, made once.
char sent_path[1024];
char events_path[1024];
char uses_path[1024];
const auto started = std::chrono::steady_clock::now();
// Whether each use is noted in uses.txt (BRISKO_MATRIX_COUNT=1).
bool counting_uses = false;
// What a clock jump added, in ms of that clock.
std::atomic<uint64_t> ticks_jumped{0};
std::atomic<uint64_t> guard_jumped{0};

uint64_t real_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

void note_use(Call call) {
    char line[32];
    const size_t size = strlen(kCalls[call]);
    memcpy(line, kCalls[call], size);
    line[size] = '\n';
    matrix::append_to(uses_path, line, size + 1);
}

void sleep_real_ms(uint64_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Never returns: a call that hangs for good. The pause is where a stop
// by force (POSIX: cancellation) strikes.
[[noreturn]] void hang() {
    for (;;)
        sleep_real_ms(1000);
}

// Counts one use of `call`; the fault's kind when this use is struck.
Kind strike(Call call) {
    const unsigned use = uses[call].fetch_add(1) + 1;
    if (counting_uses)
        note_use(call);
    for (const Fault &fault : faults) {
        const bool for_good = fault.kind == Kind::errors || fault.kind == Kind::hangs;
        if (call == fault.call && (use == fault.point || (for_good && use > fault.point)))
            return fault.kind;
    }
    return Kind::none;
}

// What every call does first: the hang and the delay; true when it is to fail.
bool fails(Call call, uint64_t rate) {
    switch (strike(call)) {
    case Kind::hang:
    case Kind::hangs:
        hang();
    case Kind::late:
        sleep_real_ms(kLateMs / rate);
        return false;
    case Kind::error:
    case Kind::errors:
        return true;
    case Kind::none:
    case Kind::jump:
        break;
    }
    return false;
}

void append_line(const char *path, const char *text) {
    char line[4096];
    const size_t size = strnlen(text, sizeof line - 1);
    memcpy(line, text, size);
    line[size] = '\n';
    matrix::append_to(path, line, size + 1);
}

// ---- The table's entries ----

brisko::Outside real;

long faulty_read_stdin(char *buffer, size_t capacity, uint32_t *error) {
    if (fails(read_stdin, kTicksRate)) {
        *error = 5;  // EIO; on Windows, "Access is denied."
        return -1;
    }
    return real.read_stdin(buffer, capacity, error);
}

void faulty_write_stdout(const char *data, size_t size) {
    if (!fails(write_stdout, kTicksRate))
        real.write_stdout(data, size);
}

void faulty_write_stderr(const char *data, size_t size) {
    if (!fails(write_stderr, kTicksRate))
        real.write_stderr(data, size);
}

// The entries go to events.txt, not to the system's log, with their line
// feeds shown as "|" so that each entry is one line.
bool faulty_write_event(const char *, platform::EventLogType, const char *text) {
    if (fails(write_event, kTicksRate))
        return false;
    char line[4096];
    size_t size = 0;
    for (; text[size] != '\0' && size < sizeof line - 1; ++size)
        line[size] = text[size] == '\n' || text[size] == '\r' ? '|' : text[size];
    line[size] = '\0';
    append_line(events_path, line);
    return true;
}

bool faulty_start_thread(platform::ThreadEntry entry, void *argument, platform::ThreadHandle *thread) {
    if (fails(start_thread, kTicksRate))
        return false;
    return real.start_thread(entry, argument, thread);
}

platform::StopResult faulty_stop_thread(platform::ThreadHandle thread, platform::StopHow how, unsigned wait_ms) {
    if (fails(stop_thread, kGuardRate))
        return platform::StopResult::refused;
    const unsigned scaled = wait_ms == platform::kWaitForever ? wait_ms : static_cast<unsigned>(wait_ms / kGuardRate);
    return real.stop_thread(thread, how, scaled);
}

// A clock whose reading is struck jumps forward, or the reading comes late.
void strike_clock(Call call, std::atomic<uint64_t> &jumped, uint64_t rate) {
    const Kind kind = strike(call);
    if (kind == Kind::jump)
        jumped.fetch_add(kLateMs);
    else if (kind == Kind::late)
        sleep_real_ms(kLateMs / rate);
}

uint32_t fast_ticks_ms() {
    strike_clock(ticks, ticks_jumped, kTicksRate);
    return static_cast<uint32_t>(real_ms() * kTicksRate + ticks_jumped.load());
}

void fast_pause_ms(unsigned milliseconds) {
    sleep_real_ms(milliseconds / kTicksRate > 0 ? milliseconds / kTicksRate : 1);
}

uint64_t fast_guard_clock_ms() {
    strike_clock(guard_clock, guard_jumped, kGuardRate);
    return real_ms() * kGuardRate + guard_jumped.load();
}

void fast_guard_pause_ms(unsigned milliseconds) {
    sleep_real_ms(milliseconds / kGuardRate > 0 ? milliseconds / kGuardRate : 1);
}

// The event manager: every message handed over is noted in sent.txt.
int faulty_send(const char *, OrlEvtMessage *record) {
    if (fails(send, kTicksRate))
        return kRefused;
    append_line(sent_path, record->evtm_text != nullptr ? record->evtm_text : "");
    return 0;
}

// ---- Set-up ----

bool read_fault(const char *given, Fault *fault) {
    char call[32] = "";
    char kind[32] = "";
    if (sscanf(given, "%31s %31s %u", call, kind, &fault->point) != 3 || fault->point == 0)
        return false;
    for (unsigned c = 0; c < kCallCount; ++c)
        if (strcmp(call, kCalls[c]) == 0)
            fault->call = static_cast<Call>(c);
    for (const auto &k : kKinds)
        if (strcmp(kind, k.name) == 0)
            fault->kind = k.kind;
    return fault->call != kCallCount && fault->kind != Kind::none;
}

bool read_faults(const char *given) {
    for (unsigned i = 0; i < kMostFaults && given != nullptr; ++i) {
        if (!read_fault(given, &faults[i]))
            return false;
        given = strchr(given, ';');
        if (given != nullptr)
            ++given;
    }
    return given == nullptr;
}

}  // namespace

// ---- Memory ----

namespace {

bool allocation_fails() {
    return counting_memory.load(std::memory_order_relaxed) && strike(memory) != Kind::none;
}

}  // namespace

void *operator new(size_t size) {
    if (allocation_fails())
        throw std::bad_alloc();
    void *memory = malloc(size != 0 ? size : 1);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void *operator new[](size_t size) {
    return operator new(size);
}

void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (allocation_fails())
        return nullptr;
    return malloc(size != 0 ? size : 1);
}

void *operator new[](size_t size, const std::nothrow_t &tag) noexcept {
    return operator new(size, tag);
}

void operator delete(void *memory) noexcept {
    free(memory);
}

void operator delete[](void *memory) noexcept {
    free(memory);
}

void operator delete(void *memory, size_t) noexcept {
    free(memory);
}

void operator delete[](void *memory, size_t) noexcept {
    free(memory);
}

int main() {
    const char *folder = getenv("BRISKO_MATRIX_DIR");
    const char *given = getenv("BRISKO_FAULT");
    if (folder == nullptr || (given != nullptr && !read_faults(given))) {
        fprintf(stderr, "brisko_matrix: set BRISKO_MATRIX_DIR, and BRISKO_FAULT as \"<call> <kind> <point>[;...]\"\n");
        return 64;
    }
    snprintf(sent_path, sizeof sent_path, "%s/sent.txt", folder);
    snprintf(events_path, sizeof events_path, "%s/events.txt", folder);
    snprintf(uses_path, sizeof uses_path, "%s/uses.txt", folder);

    brisko::Outside &table = brisko::outside();
    real = table;
    table.read_stdin = faulty_read_stdin;
    table.write_stdout = faulty_write_stdout;
    table.write_stderr = faulty_write_stderr;
    table.write_event = faulty_write_event;
    table.start_thread = faulty_start_thread;
    table.stop_thread = faulty_stop_thread;
    table.ticks_ms = fast_ticks_ms;
    table.pause_ms = fast_pause_ms;
    table.guard_clock_ms = fast_guard_clock_ms;
    table.guard_pause_ms = fast_guard_pause_ms;
    table.send = faulty_send;

    const char *count = getenv("BRISKO_MATRIX_COUNT");
    counting_uses = count != nullptr && strcmp(count, "1") == 0;
    counting_memory.store(true);
    return brisko::run_program();
}
