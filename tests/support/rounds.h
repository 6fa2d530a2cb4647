// How much of its repeated work a long test does. A slow processor (the
// emulated 32-bit machine) sets BRISKO_TEST_ROUNDS_PERCENT below 100: the
// kill loops run fewer rounds, each round as it is, and a long value is
// shorter, still hundreds of times what it is measured against.
#ifndef TESTS_SUPPORT_ROUNDS_H
#define TESTS_SUPPORT_ROUNDS_H

#include <stdlib.h>

#include <algorithm>

namespace testsupport {

inline long rounds_percent() {
    const char *setting = getenv("BRISKO_TEST_ROUNDS_PERCENT");
    long percent = setting != nullptr ? strtol(setting, nullptr, 10) : 100;
    return std::min(100L, std::max(1L, percent));
}

// `usual` scaled down by the setting, never below one.
template <typename Count>
Count scaled_rounds(Count usual) {
    // In 64 bits: a gigabyte times 100 does not fit a 32-bit size_t.
    return std::max<Count>(1, static_cast<Count>(static_cast<unsigned long long>(usual) * rounds_percent() / 100));
}

}  // namespace testsupport

#endif
