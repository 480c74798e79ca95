#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

// Fixed-point values of c * log2(c), with which the fast scan keeps an approximate entropy for every window
// in constant time per byte. A window of n bytes with counts c_v has the entropy
//     H = log2(n) - (1/n) * sum_v c_v * log2(c_v) = (T(n) - sum_v T(c_v)) / (n * 2^kFractionBits)
// up to the tables' rounding, where T(c) = c * log2(c) * 2^kFractionBits rounded to an integer. The sum of
// T over the counts is an exact 64-bit integer, so adding or removing bytes never accumulates error.
class WindowLogTable {
  public:
    static constexpr int kFractionBits = 40;
    // T(65535) < 2^60, so every sum and difference fits 64 bits.
    static constexpr std::uint32_t kMaxWindow = 65535;
    // |Approximate(...) - ByteEntropy| is below this for every window of at most kMaxWindow bytes; the
    // argument is at the top of window_scanner.cpp.
    static constexpr double kErrorBound = 0x1p-36;

    // Tables for windows of up to maxWindow bytes (at most kMaxWindow).
    explicit WindowLogTable(std::uint32_t maxWindow);

    std::uint32_t maxWindow() const { return maxWindow_; }
    std::int64_t CLogC(std::uint32_t count) const { return cLogC_[count]; }
    // T(count + 1) - T(count): what one more byte of a value seen count times adds to the sum.
    std::int64_t Increment(std::uint32_t count) const { return increment_[count]; }
    // The tables themselves, for loops that index them directly.
    const std::int64_t* cLogC() const { return cLogC_.data(); }
    const std::int64_t* increments() const { return increment_.data(); }
    const double* scales() const { return scale_.data(); }
    // The approximate entropy of a window of length bytes whose T-sum is sum.
    double Approximate(std::int64_t sum, std::uint32_t length) const {
        return static_cast<double>(cLogC_[length] - sum) * scale_[length];
    }

  private:
    std::uint32_t maxWindow_;
    std::vector<std::int64_t> cLogC_;
    std::vector<std::int64_t> increment_;
    std::vector<double> scale_;  // 2^-kFractionBits / n
};

}  // namespace kestrel
