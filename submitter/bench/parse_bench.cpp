// Throughput of the worker's input path: text-mode translation and parsing.
#include <benchmark/benchmark.h>

#include <string>

#include "shared/text_search.h"
#include "submitter/message_assembler.h"
#include "submitter/text_mode.h"

namespace brisko {

namespace {

class NullSink : public Reporter {
public:
    void report(EventType, const std::string &) override {}
};

// Messages of a few typical field lines with CR LF line ends.
std::string sample_input(size_t bytes) {
    const std::string message = "computer\tlocalhost\r\nevtm_text\tDisk C: is 93% full on host db-07, please check\r\n"
                                "evtm_severity\tWAR\r\nevtm_msgnum\t4711\r\nevtm_source\tmonitor\r\n\r\n";
    std::string input;
    while (input.size() < bytes)
        input += message;
    return input;
}

// Argument 0: the byte searches a byte at a time (the i686 product on a
// processor without SSE2); 1: with SSE2 (every other processor).
void BM_TranslateAndParse(benchmark::State &state) {
    const text::SearchPath path = state.range(0) != 0 ? text::SearchPath::sse2 : text::SearchPath::bytes;
    const text::SearchPath chosen = text::search_path();
    if (!text::set_search_path(path)) {
        state.SkipWithError("this processor has no SSE2");
        return;
    }
    const std::string input = sample_input(1 << 20);
    std::string text(input.size() + 1, '\0');
    size_t messages = 0;
    for (auto _ : state) {
        TextModeFilter filter(false);
        bool ended = false;
        size_t size = filter.translate(input.data(), input.size(), &text[0], &ended);
        NullSink sink;
        MessageAssembler assembler(sink);
        for (size_t at = 0; at < size;) {
            bool message_ended = false;
            at += assembler.feed(text.data() + at, size - at, &message_ended);
            if (message_ended) {
                benchmark::DoNotOptimize(assembler.record());
                assembler.finish_message(0);
                ++messages;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["messages"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
    text::set_search_path(chosen);
}
BENCHMARK(BM_TranslateAndParse)->ArgName("sse2")->Arg(0)->Arg(1);

}  // namespace

}  // namespace brisko

BENCHMARK_MAIN();
