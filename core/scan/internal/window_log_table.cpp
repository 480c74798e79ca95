/*
 * Builds the tables of c * log2(c) as integers. The T values come first, and the increments and
 * double copies are derived from them, so that every form holds the same numbers.
 */
#include "core/scan/internal/window_log_table.h"

#include <algorithm>
#include <cmath>

namespace kestrel {
namespace {
constexpr std::size_t kPadding = 8;
}  // namespace

std::int64_t FixedPointCLogC(std::uint64_t count, int fractionBits) {
    // For 0 the product below would be 0 times minus infinity, which is not a number.
    if (count < 2) {
        return 0;
    }
    const double c = static_cast<double>(count);
    // For a count of 4 and 32 fraction bits: 4 * 2 * 2^32 = 2^35.
    return std::llround(std::ldexp(c * std::log2(c), fractionBits));
}

WindowLogTable::WindowLogTable(std::uint32_t maxWindow)
    : maxWindow_(std::min(maxWindow, kMaxWindow)),
      cLogC_(std::size_t{maxWindow_} + 2),
      increment_(std::size_t{maxWindow_} + 1),
      scale_(std::size_t{maxWindow_} + 1),
      cLogCDouble_(std::size_t{maxWindow_} + 2 + kPadding, 0.0),
      incrementDouble_(std::size_t{maxWindow_} + 2 + kPadding, 0.0) {
    // Goes one past the longest window because the last increment reads T(maxWindow_ + 1).
    for (std::uint32_t c = 2; c <= maxWindow_ + 1; ++c) {
        cLogC_[c] = FixedPointCLogC(c, kFractionBits);
    }
    for (std::uint32_t c = 0; c <= maxWindow_; ++c) {
        increment_[c] = cLogC_[c + 1] - cLogC_[c];
    }
    for (std::uint32_t n = 1; n <= maxWindow_; ++n) {
        scale_[n] = std::ldexp(1.0, -kFractionBits) / static_cast<double>(n);
    }
    for (std::uint32_t c = 0; c <= maxWindow_ + 1; ++c) {
        cLogCDouble_[c] = static_cast<double>(cLogC_[c]);
    }
    for (std::uint32_t c = 0; c <= maxWindow_; ++c) {
        incrementDouble_[c] = static_cast<double>(increment_[c]);
    }
}

}  // namespace kestrel
