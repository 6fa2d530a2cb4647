// Deterministic inputs for the benchmarks, written to standard output in
// large blocks:
//
//   bench_input fields <bytes> [seed]   brisko input: messages of 5 to 20
//       field lines, values of 1 to 2,000 bytes (mostly short, a few at the
//       20,478-byte limit), each message ended by an empty line; stops at
//       the first message end at or beyond <bytes>.
//   bench_input value <bytes>           one field line whose value holds
//       <bytes> bytes, without a line end.
//   bench_input road <count> [seed]     <count> typical messages for the
//       whole road: a text of 20 to 200 bytes and three short fields.
//   bench_input rows <bytes> [seed]     a kestrow.txt: the four header lines
//       and numbered rows of typical texts, up to about <bytes>.
//
// <bytes> takes the suffixes K, M and G (powers of 1024). The number of
// messages or rows goes to standard error as "messages <n>" / "rows <n>".
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const size_t kBlock = 1 << 20;
const size_t kValueLimit = 20478;
const uint64_t kDefaultSeed = 20010604;

// The field names that set the record; no other name is used, so that
// brisko writes no diagnostic for them.
const char *const kFieldNames[] = {
    "evtm_time",     "evtm_text",       "evtm_node",     "evtm_msgnum", "evtm_color",    "evtm_attrib", "evtm_token",
    "evtm_flags",    "evtm_type",       "evtm_severity", "evtm_user",   "evtm_category", "evtm_source", "evtm_station",
    "evtm_workload", "evtm_evtm_pinfo", "evtm_bindata",  "evtm_device", "evtm_udata",    "evtm_tag",    "computer"};
const size_t kFieldNameCount = sizeof kFieldNames / sizeof kFieldNames[0];

// xorshift64*: fast, and the same sequence on every platform.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    size_t below(size_t bound) { return static_cast<size_t>(next() % bound); }
    size_t between(size_t low, size_t high) { return low + below(high - low + 1); }
};

// Output collected into blocks, written with one fwrite each.
struct Output {
    std::string block;
    uint64_t written = 0;

    Output() { block.reserve(kBlock + kValueLimit + 256); }
    ~Output() { flush(); }

    void append(const char *data, size_t size) {
        block.append(data, size);
        if (block.size() >= kBlock)
            flush();
    }
    void append(const std::string &text) { append(text.data(), text.size()); }
    void flush() {
        if (block.empty())
            return;
        if (fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
            perror("bench_input: write");
            exit(1);
        }
        written += block.size();
        block.clear();
    }
    uint64_t size() const { return written + block.size(); }
};

// Printable bytes and the odd tab, none of which ends a line, a value or
// (on Windows) the input: a pool to take value bytes from.
std::string value_pool(Random &random) {
    std::string pool(1 << 16, ' ');
    for (char &c : pool) {
        size_t pick = random.below(96);
        c = pick == 95 ? '\t' : static_cast<char>(0x20 + pick);
    }
    return pool;
}

// Mostly short values, so that 100 MB hold over 200,000 messages; one in a
// hundred runs up to 2,000 bytes and one in 40,000 sits at the limit.
size_t value_length(Random &random) {
    size_t pick = random.below(40000);
    if (pick == 0)
        return kValueLimit;
    if (pick < 400)
        return random.between(33, 2000);
    return random.between(1, 32);
}

int write_fields(uint64_t bytes, uint64_t seed) {
    Random random(seed);
    const std::string pool = value_pool(random);
    Output out;
    uint64_t messages = 0;
    while (out.size() < bytes) {
        size_t lines = random.between(5, 20);
        for (size_t i = 0; i < lines; ++i) {
            out.append(kFieldNames[random.below(kFieldNameCount)]);
            out.append("\t", 1);
            size_t length = value_length(random);
            size_t from = random.below(pool.size() - length + 1);
            out.append(pool.data() + from, length);
            out.append("\n", 1);
        }
        out.append("\n", 1);
        ++messages;
    }
    out.flush();
    fprintf(stderr, "messages %llu\n", static_cast<unsigned long long>(messages));
    return 0;
}

int write_value(uint64_t bytes) {
    Output out;
    out.append("evtm_text\t");
    std::string pattern(kBlock, 'v');
    for (uint64_t left = bytes; left > 0;) {
        size_t take = left < pattern.size() ? static_cast<size_t>(left) : pattern.size();
        out.append(pattern.data(), take);
        left -= take;
    }
    out.flush();
    fprintf(stderr, "messages 0\n");
    return 0;
}

int write_road(uint64_t count, uint64_t seed) {
    Random random(seed);
    std::string pool = value_pool(random);
    for (char &c : pool) {
        if (c == '\t')
            c = ' ';
    }
    Output out;
    char number[32];
    for (uint64_t message = 1; message <= count; ++message) {
        out.append("evtm_text\t");
        size_t text = random.between(20, 200);
        out.append(pool.data() + random.below(pool.size() - text + 1), text);
        int length = snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(message));
        out.append("\nevtm_severity\tINF\nevtm_source\tmonitor\nevtm_msgnum\t");
        out.append(number, static_cast<size_t>(length));
        out.append("\n\n");
    }
    out.flush();
    fprintf(stderr, "messages %llu\n", static_cast<unsigned long long>(count));
    return 0;
}

const char kLogHeader[] =
    "# kestrow.dll generated file\n"
    "# benchmark input\n"
    "# fields are delimited with TABS, all tabs are removed within messages.\n"
    "# UniqueInternalID\tevtm_time\tevtm_msgnum\tevtm_color\tevtm_attrib\tevtm_token\tevtm_flags\tevtm_type\t"
    "evtm_severity\tevtm_text\tevtm_node\tevtm_user\tevtm_category\tevtm_source\tevtm_station\tevtm_workload\t"
    "evtm_pinfo\tevtm_bindata\tevtm_device\tevtm_udata\tevtm_tag\tevtact_token\tevtact_seqno\tevtact_cr_ti\t"
    "evtact_up_ti\tevtact_node\tevtact_user\tevtact_cr_id\tevtact_up_id\tevtact_cond_rc\tevtact_color\t"
    "evtact_attrib\tevtact_flags\tevtact_keyword\tevtact_severity\tevtact_quiet\tevtact_audit\tevtact_simul\t"
    "evtact_status\tevtact_cond_op\tevtact_dest_node\tevtact_station\tevtact_text\tevtact_category\t"
    "evtact_source\tevtact_runid\tevtact_runpw\n";

// Rows as the event manager stand-in's actions make them, with message
// texts of 20 to 200 bytes.
int write_rows(uint64_t bytes, uint64_t seed) {
    Random random(seed);
    std::string pool = value_pool(random);
    for (char &c : pool) {
        if (c == '\t')
            c = ' ';
    }
    Output out;
    out.append(kLogHeader);
    uint64_t rows = 0;
    char head[160];
    while (out.size() < bytes) {
        ++rows;
        int length =
            snprintf(head, sizeof head, "%08llu\t%d\t%d\t0\t0\t0\t0\t0\tINF\t", static_cast<unsigned long long>(rows),
                     1700000000 + static_cast<int>(rows % 86400), static_cast<int>(rows % 1000));
        out.append(head, static_cast<size_t>(length));
        size_t text = random.between(20, 200);
        out.append(pool.data() + random.below(pool.size() - text + 1), text);
        out.append("\tnode-07.example.com\t\t\t\t\t\t\t\t\t\t\t1\t");
        length = snprintf(head, sizeof head, "%llu", static_cast<unsigned long long>(rows));
        out.append(head, static_cast<size_t>(length));
        out.append("\t1700000000\t1700000000\tlocalhost\tevtmgr\tevtmgr\t\t0\t2\t4\t16\tDISPLAY\tINF\tN\tY\tN\tA\t=\tOK"
                   "\tlocalhost\t\tshow on console\t\tevtmgr\t\t\n");
    }
    out.flush();
    fprintf(stderr, "rows %llu\n", static_cast<unsigned long long>(rows));
    return 0;
}

bool parse_size(const char *text, uint64_t *bytes) {
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, 10);
    if (end == text)
        return false;
    switch (*end) {
    case 'K':
        value <<= 10;
        ++end;
        break;
    case 'M':
        value <<= 20;
        ++end;
        break;
    case 'G':
        value <<= 30;
        ++end;
        break;
    }
    *bytes = value;
    return *end == '\0';
}

}  // namespace

int main(int argc, char **argv) {
    uint64_t bytes = 0;
    if (argc < 3 || !parse_size(argv[2], &bytes)) {
        fprintf(stderr, "usage: bench_input fields|value|road|rows <bytes>[K|M|G] [seed]\n");
        return 2;
    }
    uint64_t seed = argc > 3 ? strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    std::string mode = argv[1];
    if (mode == "fields")
        return write_fields(bytes, seed);
    if (mode == "value")
        return write_value(bytes);
    if (mode == "road")
        return write_road(bytes, seed);
    if (mode == "rows")
        return write_rows(bytes, seed);
    fprintf(stderr, "bench_input: unknown mode %s\n", argv[1]);
    return 2;
}
