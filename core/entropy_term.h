#pragma once

#include <cmath>
#include <cstdint>

#include "core/byte_entropy.h"

namespace kestrel {

// One term of ByteEntropy's sum, (ln p * log2 e) * p with p = count / length, formed exactly as the measure
// forms it. Every fast path that subtracts this value in ascending byte order reproduces the measure's bits.
inline double EntropyTerm(std::uint32_t count, std::uint32_t length) {
    const double p = static_cast<double>(count) / static_cast<double>(length);
    return (std::log(p) * kLog2E) * p;
}

}  // namespace kestrel
