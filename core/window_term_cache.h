#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

// ByteEntropy's terms for the windows of one scan, each (count, length) computed once and then looked up:
// successive offsets evaluate windows of similar lengths whose counts repeat. Lengths up to kLengths and
// counts below kCounts are kept, at most kLengths * kCounts * 8 bytes (2 MiB); others are computed each time.
class WindowTermCache {
  public:
    static constexpr std::uint32_t kLengths = 4096;
    static constexpr std::uint32_t kCounts = 64;

    explicit WindowTermCache(std::uint32_t maxWindow);

    // ByteEntropy's value for counts that sum to length, bit for bit. present marks the values whose count is
    // not zero (bit v % 64 of word v / 64), the only ones the measure's sum takes terms for.
    double Entropy(const std::uint32_t (&counts)[256], const std::uint64_t (&present)[4],
                   std::uint32_t length);

  private:
    std::uint32_t lengths_;
    // A positive value marks a term not yet computed: every term is at most 0.
    std::vector<double> terms_;
};

}  // namespace kestrel
