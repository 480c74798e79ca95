#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

// ByteEntropy's terms for the windows of one scan, each (count, length) computed once and then looked up:
// successive offsets evaluate windows of similar lengths whose counts repeat. A direct-mapped table of kRows
// lengths by kCounts counts (512 KiB), and for larger counts a direct-mapped table of kLarge (count, length)
// pairs (64 KiB): the few common values of a long window (spaces in text, zero fill in code) have counts in
// the hundreds, which move by a byte or two from one offset to the next.
class WindowTermCache {
  public:
    static constexpr std::uint32_t kRows = 1024;
    static constexpr std::uint32_t kCounts = 64;
    static constexpr int kLargeBits = 12;
    static constexpr std::uint32_t kLarge = 1u << kLargeBits;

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
    // The term of a count of at least kCounts.
    double LargeTerm(std::uint32_t count, std::uint32_t length);

    struct LargeEntry {
        std::uint32_t count = 0;  // 0 for none
        std::uint32_t length = 0;
        double term = 0.0;
    };

    std::vector<std::uint32_t> lengths_;  // the length each row holds; 0 for none
    // A positive value marks a term not yet computed: every term is at most 0.
    std::vector<double> terms_;
    std::vector<LargeEntry> large_;
};

}  // namespace kestrel
