// Drives the exit module the way the event manager does (loaded by its
// export names, LogDir set in the configuration store), for the benchmark
// suite:
//
//   kestrow_bench rate <module> <log dir> <calls> <repeats>
//       Each repeat empties the log with the purge phrase and times <calls>
//       calls of OrlEvt_ExitActionPre with typical records, and times the
//       reference: the same row bytes, read back from the log of an untimed
//       first round, written to another file with one write per row (before
//       the calls in every other repeat, after them in the rest). One line
//       per repeat:
//       run=<n> rows=<n> kestrow_cpu=<s> kestrow_wall=<s> raw_cpu=<s> raw_wall=<s>
//   kestrow_bench first-call <module> <log dir>
//       Times the first call after loading, which opens the log and scans
//       it for the highest identifier:
//       first_call_cpu=<s> first_call_wall=<s>
//   kestrow_bench clock <calls>
//       Times <calls> reads of the system clock as the exit module takes
//       the call's time for each row: what a row costs at least beyond its
//       write, however fast the row is made.
//       clock_calls=<n> clock_cpu=<s> clock_wall=<s>
//   kestrow_bench format <calls>
//       Times <calls> formattings of a row from the rate's records into the
//       module's row buffer, as the module makes each row before its write:
//       the other part of that least cost, with no call, lock or file.
//       format_calls=<n> format_bytes=<n> format_cpu=<s> format_wall=<s>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/platform/rawfile.h"
#include "bench/platform/times.h"
#include "exit_module/row_format.h"
#include "platform/clock.h"
#include "shared/evt_action.h"
#include "shared/evt_message.h"
#include "standins/evtmgr.h"
#include "tests/support/config.h"

namespace {

using benchplatform::ProcessorTime;

const char kPurgePhrase[] = "Kestrow start purging file";
const size_t kRecordVariety = 1009;  // a prime, so that texts and nodes do not pair up in step
const int32_t kReceivedAt = 1700000000;

// Typical messages: a text of 20 to 200 bytes, a node, a user, a source and
// a severity. The texts live as long as the records that refer to them.
struct RecordSet {
    std::vector<std::string> texts;
    std::vector<std::string> nodes;
    std::vector<OrlEvtMessage> messages;
};

void make_records(RecordSet *set) {
    static const char *const kSeverities[] = {"INF", "WAR", "ERR", "CRI"};
    uint32_t state = 20010604;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (size_t i = 0; i < kRecordVariety; ++i) {
        std::string text;
        size_t length = 20 + next() % 181;
        for (size_t j = 0; j < length; ++j)
            text.push_back(static_cast<char>(0x20 + next() % 95));
        set->texts.push_back(text);
        set->nodes.push_back("node-" + std::to_string(i % 37) + ".example.com");
    }
    for (size_t i = 0; i < kRecordVariety; ++i) {
        OrlEvtMessage message;
        memset(&message, 0, sizeof message);
        message.evtm_time = kReceivedAt + static_cast<int32_t>(i);
        message.evtm_msgnum = static_cast<int32_t>(i * 7);
        message.evtm_type = 1;
        memcpy(message.evtm_severity, kSeverities[i % 4], 4);
        message.evtm_text = set->texts[i].c_str();
        message.evtm_node = set->nodes[i].c_str();
        message.evtm_user = "operator";
        message.evtm_source = "monitor";
        set->messages.push_back(message);
    }
}

bool load_module(const char *path, const std::string &log_dir, standins::ExitModule *module) {
    if (!testsupport::set_kestrow_log_dir(log_dir, log_dir)) {
        fprintf(stderr, "kestrow_bench: could not set LogDir\n");
        return false;
    }
    std::string error;
    if (!standins::load_exit_module(path, module, &error)) {
        fprintf(stderr, "kestrow_bench: %s\n", error.c_str());
        return false;
    }
    module->system_init();
    return true;
}

void call_module(const standins::ExitModule &module, const OrlEvtMessage &message, int32_t seqno) {
    OrlEvtAction action;
    standins::fill_action_record(seqno, kReceivedAt, "localhost", &action);
    module.action_pre(&message, &action);
}

// The rows of the log after the purge message's own row, line ends kept,
// one after another in `bytes`; `ends` holds the end of each row.
struct LoggedRows {
    std::string bytes;
    std::vector<size_t> ends;
};

bool read_logged_rows(const std::string &log_path, LoggedRows *rows) {
    std::ifstream in(log_path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    rows->bytes.clear();
    rows->ends.clear();
    bool purge_row_seen = false;
    for (size_t start = 0, end; start < bytes.size(); start = end + 1) {
        end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size() - 1;
        if (bytes[start] == '#')
            continue;
        if (purge_row_seen) {
            rows->bytes.append(bytes, start, end + 1 - start);
            rows->ends.push_back(rows->bytes.size());
        }
        purge_row_seen = true;
    }
    return static_cast<bool>(in) || in.eof();
}

struct Span {
    double cpu = 0;
    double wall = 0;
};

struct Stopwatch {
    ProcessorTime cpu_at = benchplatform::process_processor_time();
    double wall_at = benchplatform::monotonic_seconds();
    Span elapsed() const {
        Span span;
        span.cpu = benchplatform::process_processor_time().total() - cpu_at.total();
        span.wall = benchplatform::monotonic_seconds() - wall_at;
        return span;
    }
};

// The reference: the same bytes, from one block as the module writes them
// from its own buffer, with one write per row.
bool write_rows_raw(const std::string &path, const LoggedRows &rows, Span *span) {
    benchplatform::RawFile file;
    if (!benchplatform::rawfile_create(path.c_str(), &file))
        return false;
    bool ok = true;
    const char *data = rows.bytes.data();
    Stopwatch watch;
    size_t start = 0;
    for (size_t end : rows.ends) {
        ok = benchplatform::rawfile_write(file, data + start, end - start) && ok;
        start = end;
    }
    *span = watch.elapsed();
    benchplatform::rawfile_close(&file);
    return ok;
}

// Every run after a purge writes the same rows (identifiers from 1, the same
// call times), so the rows of a first, untimed run serve as the reference
// of all runs (that run also makes both files, whose first filling is
// slower); the reference goes first in every other run, so that neither
// side always follows the other's file work.
int run_rate(const char *module_path, const std::string &log_dir, long calls, int repeats) {
    standins::ExitModule module;
    if (!load_module(module_path, log_dir, &module))
        return 1;
    RecordSet records;
    make_records(&records);
    OrlEvtMessage purge;
    memset(&purge, 0, sizeof purge);
    purge.evtm_text = kPurgePhrase;
    LoggedRows reference;
    LoggedRows logged;
    for (int run = 0; run <= repeats; ++run) {
        Span raw;
        const bool reference_first = run % 2 == 0 && run != 0;
        if (reference_first && !write_rows_raw(log_dir + "/raw.txt", reference, &raw)) {
            fprintf(stderr, "kestrow_bench: the reference could not write its file\n");
            return 1;
        }
        call_module(module, purge, 0);
        Stopwatch watch;
        for (long i = 0; i < calls; ++i)
            call_module(module, records.messages[static_cast<size_t>(i) % kRecordVariety], static_cast<int32_t>(i + 1));
        Span kestrow = watch.elapsed();

        LoggedRows &rows = run == 0 ? reference : logged;
        if (!read_logged_rows(log_dir + "/kestrow.txt", &rows) || rows.ends.size() != static_cast<size_t>(calls)) {
            fprintf(stderr, "kestrow_bench: the log holds %zu rows after %ld calls\n", rows.ends.size(), calls);
            return 1;
        }
        if (rows.bytes != reference.bytes) {
            fprintf(stderr, "kestrow_bench: run %d logged other rows than the untimed run\n", run);
            return 1;
        }
        if (!reference_first && !write_rows_raw(log_dir + "/raw.txt", reference, &raw)) {
            fprintf(stderr, "kestrow_bench: the reference could not write its file\n");
            return 1;
        }
        if (run == 0)
            continue;
        printf("run=%d rows=%zu kestrow_cpu=%.6f kestrow_wall=%.6f raw_cpu=%.6f raw_wall=%.6f\n", run,
               reference.ends.size(), kestrow.cpu, kestrow.wall, raw.cpu, raw.wall);
        fflush(stdout);
    }
    return 0;
}

int run_first_call(const char *module_path, const std::string &log_dir) {
    standins::ExitModule module;
    if (!load_module(module_path, log_dir, &module))
        return 1;
    RecordSet records;
    make_records(&records);
    Stopwatch watch;
    call_module(module, records.messages[0], 1);
    Span first = watch.elapsed();
    printf("first_call_cpu=%.6f first_call_wall=%.6f\n", first.cpu, first.wall);
    return 0;
}

int run_clock(long calls) {
    int64_t sum = 0;  // used, so that no read is left out
    Stopwatch watch;
    for (long i = 0; i < calls; ++i)
        sum += platform::now_seconds();
    Span clock = watch.elapsed();
    printf("clock_calls=%ld clock_cpu=%.6f clock_wall=%.6f\n", calls, clock.cpu, clock.wall);
    return sum == 0 ? 1 : 0;
}

int run_format(long calls) {
    RecordSet records;
    make_records(&records);
    kestrow::RowBuffer buffer;
    // Filled once: the host's work of filling it is not the module's.
    OrlEvtAction action;
    standins::fill_action_record(1, kReceivedAt, "localhost", &action);
    size_t bytes = 0;  // used, so that no row is left out
    Stopwatch watch;
    for (long i = 0; i < calls; ++i) {
        action.evtact_seqno = static_cast<int32_t>(i + 1);
        bytes += kestrow::format_row(buffer, static_cast<uint32_t>(i + 1),
                                     records.messages[static_cast<size_t>(i) % kRecordVariety], action, kReceivedAt);
    }
    Span format = watch.elapsed();
    printf("format_calls=%ld format_bytes=%zu format_cpu=%.6f format_wall=%.6f\n", calls, bytes, format.cpu,
           format.wall);
    return bytes == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "rate" && argc == 6)
        return run_rate(argv[2], argv[3], atol(argv[4]), atoi(argv[5]));
    if (mode == "first-call" && argc == 4)
        return run_first_call(argv[2], argv[3]);
    if (mode == "clock" && argc == 3)
        return run_clock(atol(argv[2]));
    if (mode == "format" && argc == 3)
        return run_format(atol(argv[2]));
    fprintf(stderr, "usage: kestrow_bench rate <module> <log dir> <calls> <repeats>\n"
                    "       kestrow_bench first-call <module> <log dir>\n"
                    "       kestrow_bench clock <calls>\n"
                    "       kestrow_bench format <calls>\n");
    return 2;
}
