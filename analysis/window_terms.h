#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::analysis {

// ByteEntropy's value for the byte counts of windows of one length, bit for bit: the same subtractions in
// the same ascending order, each term looked up, and only the values that occur visited, so that the sum
// takes no branch it cannot foresee.
class WindowTerms {
  public:
    explicit WindowTerms(std::uint32_t length);

    // present marks the values whose count is not zero: bit v % 64 of word v / 64.
    double Entropy(const std::uint32_t (&counts)[256], const std::uint64_t (&present)[4]) const;

  private:
    std::uint32_t length_;
    std::vector<double> terms_;  // of the counts up to a bound; larger ones are computed each time
};

}  // namespace kestrel::analysis
