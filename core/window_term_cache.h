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

    // ByteEntropy's value for counts that sum to length, bit for bit.
    double Entropy(const std::uint32_t (&counts)[256], std::uint32_t length);

  private:
    double Term(std::uint32_t count, std::uint32_t length);

    std::uint32_t lengths_;
    // 0.0 marks a term not yet computed; only count == length has the term 0.0, and it is cheap to redo.
    std::vector<double> terms_;
};

}  // namespace kestrel
