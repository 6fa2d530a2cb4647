// A client library that sends nothing: OrlEvt_wto returns 0 at once. Built
// only for the benchmarks, so that brisko's own cost can be measured apart
// from the network and the event manager.
//
// When MORWICK_NULL_REPORT names a file, the library writes there at process
// exit the number of calls and the calendar times (nanoseconds since 1970,
// to the coarse clock's few milliseconds) of the first and the last call:
//     calls <n>
//     first_call_ns <t>
//     last_call_ns <t>
#define MORWICK_BUILDING
#include "standins/morwick.h"

#include <stdio.h>
#include <stdlib.h>

#include "bench/platform/times.h"

namespace {

const char kReportVariable[] = "MORWICK_NULL_REPORT";

// Brisko calls from one worker at a time; a restart may leave a second
// thread returning from a call, which at worst blurs a timestamp.
struct CallRecord {
    long long calls = 0;
    int64_t first_call_ns = 0;
    int64_t last_call_ns = 0;

    ~CallRecord() { write_report(); }

    void write_report() const {
        const char *path = getenv(kReportVariable);
        if (path == nullptr || *path == '\0')
            return;
        FILE *out = fopen(path, "w");
        if (out == nullptr)
            return;
        fprintf(out, "calls %lld\nfirst_call_ns %lld\nlast_call_ns %lld\n", calls,
                static_cast<long long>(first_call_ns), static_cast<long long>(last_call_ns));
        fclose(out);
    }
};

CallRecord g_record;

}  // namespace

extern "C" int ORLEVT_CALL OrlEvt_wto(const char *node, OrlEvtMessage *msg) {
    if (node == nullptr || msg == nullptr)
        return MORWICK_E_ARGUMENT;
    // Taken at every call: the coarse clock, so that the measuring costs
    // brisko next to nothing (a precise reading cost it 3 to 5 per cent).
    int64_t now = benchplatform::coarse_calendar_ns();
    if (g_record.calls++ == 0)
        g_record.first_call_ns = now;
    g_record.last_call_ns = now;
    return 0;
}
