// The least that any reader of brisko's input must do, as a second reference
// for the throughput figure: read standard input in 128 KiB blocks, find
// each line's tab and line end, copy each value out of the block, and count
// the messages (empty lines). No keyword, no record, no limit, no send.
// Prints "messages <n> value_bytes <n> checksum <n>" so that none of the
// work can be left out by the compiler.
//
//   line_floor < input
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace {

const size_t kBlock = 128 * 1024;

struct Totals {
    uint64_t messages = 0;
    uint64_t value_bytes = 0;
    uint64_t checksum = 0;
};

// One whole line without its LF: an empty one ends a message; otherwise the
// value after the first tab is copied out, as a parser must keep it.
void take_line(const char *line, size_t length, std::vector<char> &value, Totals &totals) {
    if (length == 0 || (length == 1 && line[0] == '\r')) {
        ++totals.messages;
        return;
    }
    const char *tab = static_cast<const char *>(memchr(line, '\t', length));
    if (tab == nullptr)
        return;
    size_t size = static_cast<size_t>(line + length - (tab + 1));
    if (value.size() < size)
        value.resize(size);
    memcpy(value.data(), tab + 1, size);
    totals.value_bytes += size;
    totals.checksum += size != 0 ? static_cast<unsigned char>(value[size - 1]) : 0;
}

}  // namespace

int main() {
    std::vector<char> block(kBlock * 2);
    std::vector<char> value;
    Totals totals;
    size_t carried = 0;  // bytes of a line begun in the previous block
    for (;;) {
        if (block.size() - carried < kBlock)
            block.resize(carried + kBlock);
        ssize_t got = read(0, block.data() + carried, kBlock);
        if (got <= 0)
            break;
        const char *at = block.data();
        const char *end = block.data() + carried + static_cast<size_t>(got);
        for (const char *lf;
             (lf = static_cast<const char *>(memchr(at, '\n', static_cast<size_t>(end - at)))) != nullptr; at = lf + 1)
            take_line(at, static_cast<size_t>(lf - at), value, totals);
        carried = static_cast<size_t>(end - at);
        memmove(block.data(), at, carried);
    }
    if (carried != 0)
        take_line(block.data(), carried, value, totals);
    printf("messages %llu value_bytes %llu checksum %llu\n", static_cast<unsigned long long>(totals.messages),
           static_cast<unsigned long long>(totals.value_bytes), static_cast<unsigned long long>(totals.checksum));
    return 0;
}
