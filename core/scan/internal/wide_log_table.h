#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

// c * log2(c) in fixed point for windows longer than WindowLogTable serves (65536 bytes and more), where sums
// outgrow the 53 bits a double holds exactly: T(c) = c log2 c * 2^fractionBits() rounded, kept and summed as
// int64. A window of n bytes whose counts' T-sum is S then has the approximate entropy
//     A = (T(n) - S) / (n * 2^fractionBits())
// with the integer converted and the quotient rounded once each. fractionBits() is 32 up to windows of 2^26
// bytes (the longest a dialog block can hold is below that) and fewer beyond, so that every T stays below
// 2^62.9.
// The argument that |A - ByteEntropy| stays below WindowLogTable::kErrorBound / 8 is in the scan's README.
class WideLogTable {
  public:
    // Tables for counts and windows of up to maxWindow bytes, with FractionBitsFor(maxWindow) bits or, for
    // tests of the tables of longer windows, with fewer.
    explicit WideLogTable(std::uint32_t maxWindow);
    WideLogTable(std::uint32_t maxWindow, int fractionBits);

    // The fraction bits for windows of up to maxWindow bytes.
    static int FractionBitsFor(std::uint32_t maxWindow);

    std::uint32_t maxWindow() const { return maxWindow_; }
    int fractionBits() const { return fractionBits_; }
    // T(0) .. T(maxWindow + 1).
    const std::int64_t* cLogC() const { return cLogC_.data(); }
    std::int64_t CLogC(std::uint32_t count) const { return cLogC_[count]; }

    // n * 2^fractionBits(), exact in double.
    double Divisor(std::uint32_t length) const { return static_cast<double>(length) * unit_; }
    // The approximate entropy of a window of length bytes with T(length) - S = difference.
    double Approximate(std::int64_t difference, std::uint32_t length) const {
        return static_cast<double>(difference) / Divisor(length);
    }

  private:
    std::uint32_t maxWindow_;
    int fractionBits_;
    double unit_;  // 2^fractionBits_
    std::vector<std::int64_t> cLogC_;
};

}  // namespace kestrel
