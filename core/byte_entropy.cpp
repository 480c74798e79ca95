#include "core/byte_entropy.h"

#include <cmath>
#include <limits>

namespace kestrel {

double EntropyFromCounts(const std::uint32_t (&counts)[256], std::uint32_t length) {
    const double n = static_cast<double>(length);
    double h = 0.0;
    for (int v = 0; v < 256; ++v) {
        const double p = static_cast<double>(counts[v]) / n;
        if (p > 0.0) {
            h = h - (std::log(p) * kLog2E) * p;
        }
    }
    return h;
}

double ByteEntropy(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t counts[256] = {};
    for (std::uint32_t i = 0; i < length; ++i) {
        ++counts[data[i]];
    }
    return EntropyFromCounts(counts, length);
}

double ByteEntropy(ByteView bytes) {
    // Blocks handed to the measure are below 4 GiB: sources refuse larger files.
    const auto span = bytes.span();
    if (span.size() > std::numeric_limits<std::uint32_t>::max()) {
        return 0.0;
    }
    return ByteEntropy(span.data(), static_cast<std::uint32_t>(span.size()));
}

}  // namespace kestrel
