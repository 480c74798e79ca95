#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

// ByteEntropy's terms for the windows of one scan, each (count, length) computed once and then looked up:
// successive offsets evaluate windows of similar lengths whose counts repeat. A direct-mapped table of kRows
// lengths by kCounts counts (512 KiB); larger counts are computed each time.
class WindowTermCache {
  public:
    static constexpr std::uint32_t kRows = 1024;
    static constexpr std::uint32_t kCounts = 64;

    WindowTermCache();

    // One cache per thread, kept for the thread's lifetime: terms hold for every scan, so later scans on the
    // same thread start warm and allocate nothing for it.
    static WindowTermCache& ForThisThread();

    // ByteEntropy's value for counts that sum to length, bit for bit. present marks the values whose count is
    // not zero (bit v % 64 of word v / 64), the only ones the measure's sum takes terms for.
    double Entropy(const std::uint32_t (&counts)[256], const std::uint64_t (&present)[4],
                   std::uint32_t length);

  private:
    // The row of length, emptied when it held another length.
    double* Row(std::uint32_t length);

    std::vector<std::uint32_t> lengths_;  // the length each row holds; 0 for none
    // A positive value marks a term not yet computed: every term is at most 0.
    std::vector<double> terms_;
};

}  // namespace kestrel
