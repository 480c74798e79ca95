/*
 * Computes Shannon entropy in bits per byte by counting the block's values and summing the
 * formula's terms directly.
 */
#include "core/literal_entropy.h"

#include <cmath>

#include "core/byte_entropy.h"

namespace kestrel {

double LiteralEntropyFromCounts(const std::uint32_t (&counts)[256], std::uint32_t length) {
    const double n = static_cast<double>(length);
    double h = 0.0;
    for (int v = 0; v < 256; ++v) {
        const double p = static_cast<double>(counts[v]) / n;
        // Skips absent values, whose logarithm would be infinite. With length 0, p is NaN and
        // fails the test too, so the result is 0.0.
        if (p > 0.0) {
            h = h - (std::log(p) * kLog2E) * p;
        }
    }
    return h;
}

double LiteralByteEntropy(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t counts[256] = {};
    for (std::uint32_t i = 0; i < length; ++i) {
        ++counts[data[i]];
    }
    return LiteralEntropyFromCounts(counts, length);
}

}  // namespace kestrel
