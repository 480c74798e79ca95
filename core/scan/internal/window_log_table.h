#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

// count * log2(count) * 2^fractionBits, rounded to an integer: the terms of both tables. The product in
// double is within 3 units in its last place of the exact value; the rounding adds half a unit.
std::int64_t FixedPointCLogC(std::uint64_t count, int fractionBits);

// Fixed-point values of c * log2(c), with which the fast scan keeps an approximate entropy for every window
// in constant time per byte. A window of n bytes with counts c_v has the entropy
//     H = log2(n) - (1/n) * sum_v c_v * log2(c_v) = (T(n) - sum_v T(c_v)) / (n * 2^kFractionBits)
// up to the tables' rounding, where T(c) = c * log2(c) * 2^kFractionBits rounded to an integer. The sum of
// T over the counts is an exact integer, so adding or removing bytes never accumulates error. Every T(c) and
// every sum stays below 2^53, so the same integers are also exact in double, where vector code can add them.
class WindowLogTable {
  public:
    static constexpr int kFractionBits = 32;
    // T(65536) = 2^52, so every sum and difference of a window's terms is an integer below 2^53.
    static constexpr std::uint32_t kMaxWindow = 65535;
    // The approximate entropy of a window of n bytes whose T-sum is S is A = (T(n) - S) * scales()[n], and
    // |A - ByteEntropy| is below this for every window of at most kMaxWindow bytes; the argument is in the
    // design note, core/scan/README.md.
    static constexpr double kErrorBound = 0x1p-28;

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
    // The approximate entropy A of a window of length bytes whose T-sum is sum: an integer from a pass, or
    // the same integer carried in double. Both give the same bits, the difference being exact either way.
    double Approximate(std::int64_t sum, std::uint32_t length) const {
        return static_cast<double>(cLogC_[length] - sum) * scale_[length];
    }
    double Approximate(double sum, std::uint32_t length) const {
        return (cLogCDouble_[length] - sum) * scale_[length];
    }
    // cLogC() and increments() as doubles, which hold them exactly. Both run 8 entries past maxWindow + 1,
    // so that vector code may load a few entries beyond the last count it needs.
    const double* cLogCAsDouble() const { return cLogCDouble_.data(); }
    const double* incrementsAsDouble() const { return incrementDouble_.data(); }

  private:
    std::uint32_t maxWindow_;
    std::vector<std::int64_t> cLogC_;
    std::vector<std::int64_t> increment_;
    std::vector<double> scale_;  // 2^-kFractionBits / n
    std::vector<double> cLogCDouble_;
    std::vector<double> incrementDouble_;
};

}  // namespace kestrel
