#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <span>

#include "core/byte_entropy.h"

namespace kestrel {

// One term of ByteEntropy's sum, (ln p * log2 e) * p with p = count / length, formed exactly as the measure
// forms it. Every fast path that subtracts this value in ascending byte order reproduces the measure's bits.
// Counts of 64 bits convert to the same doubles as 32-bit ones, so for blocks below 4 GiB either gives the
// same term.
template <std::unsigned_integral Count>
inline double EntropyTerm(Count count, Count length) {
    const double p = static_cast<double>(count) / static_cast<double>(length);
    return (std::log(p) * kLog2E) * p;
}

// ByteEntropy's value from the 256 counts of a block: the term of every value present subtracted from 0.0
// in ascending byte order. count != 0 is exactly p > 0.0: a positive count over any length gives a positive
// share.
template <std::unsigned_integral Count>
inline double EntropyOfCounts(std::span<const Count, 256> counts, Count length) {
    double h = 0.0;
    for (const Count count : counts) {
        if (count != 0) {
            h = h - EntropyTerm(count, length);
        }
    }
    return h;
}

}  // namespace kestrel
