// Ways to cut one input into the pieces that a reader hands on: whole, a byte
// at a time (every CR parted from its LF), and pieces of sizes derived from
// the input itself, so that each input brings its own cuts.
#ifndef FUZZ_CHUNKING_H
#define FUZZ_CHUNKING_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace fuzz {

enum class Cutting { whole, bytewise, derived };
const Cutting kCuttings[] = {Cutting::whole, Cutting::bytewise, Cutting::derived};

// Beyond a few KiB a byte at a time costs far more than it finds; such
// inputs still meet many short pieces in the derived cutting.
const size_t kMostBytewise = 4096;

inline bool worth_cutting(Cutting cutting, size_t size) {
    return cutting != Cutting::bytewise || size <= kMostBytewise;
}

inline const char *cutting_name(Cutting cutting) {
    switch (cutting) {
    case Cutting::whole:
        return "whole";
    case Cutting::bytewise:
        return "bytewise";
    case Cutting::derived:
        return "derived";
    }
    return "?";
}

// FNV-1a: a seed that changes with every byte of the input.
inline uint64_t input_hash(const uint8_t *data, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// Piece sizes, each 1..size, adding up to `size`. Derived pieces are mostly
// short (where the state at a cut matters) with some long ones.
inline std::vector<size_t> piece_sizes(Cutting cutting, const uint8_t *data, size_t size) {
    std::vector<size_t> pieces;
    if (size == 0)
        return pieces;
    if (cutting == Cutting::whole) {
        pieces.push_back(size);
        return pieces;
    }
    if (cutting == Cutting::bytewise) {
        pieces.assign(size, 1);
        return pieces;
    }
    uint64_t state = input_hash(data, size) | 1;
    size_t left = size;
    while (left > 0) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        size_t limit;
        switch (state % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            limit = 4;
            break;
        case 5:
        case 6:
        case 7:
            limit = 64;
            break;
        default:
            limit = left;
        }
        size_t piece = 1 + static_cast<size_t>((state >> 8) % limit);
        if (piece > left)
            piece = left;
        pieces.push_back(piece);
        left -= piece;
    }
    return pieces;
}

// Holds one piece at a time at the very end of a heap block, so that a read
// past the piece runs off the block, where the address sanitizer sees it.
class PieceHolder {
public:
    explicit PieceHolder(size_t capacity) : capacity_(capacity), block_(capacity) {}
    char *hold(const void *piece, size_t size) {
        char *start = block_.data() + (capacity_ - size);
        if (size != 0)
            memcpy(start, piece, size);
        return start;
    }

private:
    size_t capacity_;
    std::vector<char> block_;
};

// A broken property: say which, then stop the way libFuzzer records a crash.
[[noreturn]] inline void fail(const char *what) {
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}

inline void check(bool holds, const char *what) {
    if (!holds)
        fail(what);
}

}  // namespace fuzz

#endif
