#include "core/scan/internal/wide_log_table.h"

#include <cmath>

#include "core/scan/internal/window_log_table.h"

namespace kestrel {

int WideLogTable::FractionBitsFor(std::uint32_t maxWindow) {
    // T of the longest count, (maxWindow + 1) log2 (maxWindow + 1) * 2^bits, stays below 2^62.9, so that no
    // sum or difference of a window's terms comes near overflowing int64.
    const double n = static_cast<double>(maxWindow) + 1.0;
    const double magnitude = std::log2(n * std::log2(n));
    int bits = 32;
    while (bits > 0 && magnitude + bits >= 62.9) {
        --bits;
    }
    return bits;
}

WideLogTable::WideLogTable(std::uint32_t maxWindow) : WideLogTable(maxWindow, FractionBitsFor(maxWindow)) {}

WideLogTable::WideLogTable(std::uint32_t maxWindow, int fractionBits)
    : maxWindow_(maxWindow),
      fractionBits_(fractionBits),
      unit_(std::ldexp(1.0, fractionBits_)),
      cLogC_(std::size_t{maxWindow} + 2, 0) {
    for (std::size_t c = 2; c < cLogC_.size(); ++c) {
        cLogC_[c] = FixedPointCLogC(c, fractionBits_);
    }
}

}  // namespace kestrel
