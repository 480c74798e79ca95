#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/scan/internal/block_maxima.h"
#include "core/scan/internal/window_log_table.h"

namespace kestrel {

// The sums S(w) of WindowLogTable's c log2 c over the counts of every window at one offset, kept by window
// end, so that moving on by one byte updates each sum in place (the step is argued in the design note,
// core/scan/README.md). Only step-1 scans on processors with AVX2 keep them (advances()); elsewhere Follows()
// is false and the scanner makes its full pass at every offset.
class SlidingWindowSums {
  public:
    SlidingWindowSums(std::uint32_t maxWindow, std::uint32_t stepSize);

    bool advances() const { return advances_; }
    // True when the sums held are those of offset - 1 and may be moved on to offset.
    bool Follows(std::uint64_t offset) const { return advances_ && valid_ && offset == offset_ + 1; }
    // Entry w is S(w) at the offset of the last Start or Advance.
    const double* Current() const { return sums_.data() + (offset_ - base_); }
    void Forget() { valid_ = false; }

    // Where a full pass at offset writes S(w) for w = 0..longest.
    double* Start(std::uint64_t offset, std::uint32_t longest);
    // Completes Start with the counts and the sum of the longest window.
    void Started(const std::uint32_t (&counts)[256], std::int64_t sum);

    // Moves the sums from offset - 1 to offset, whose longest window is longest. bytes starts at offset - 1
    // and holds longest + 1 bytes. Writes the highest A of the lengths in block i (kMaximaBlock) into
    // blockMost[i] and returns the highest of all.
    double Advance(std::span<const std::uint8_t> bytes, std::uint32_t longest, const WindowLogTable& table,
                   double* blockMost);

  private:
    bool advances_;
    bool valid_ = false;
    std::uint64_t offset_ = 0;
    std::uint32_t longest_ = 0;
    std::uint64_t base_ = 0;  // the window end that sums_[0] belongs to
    // Twice the longest window, so that the sums move back once per that many steps.
    std::vector<double> sums_;
    std::uint32_t counts_[256] = {};
    std::int64_t sum_ = 0;  // S of the longest window
};

// The step of Advance: sums[w] -= T(k+1) - T(k) for w = 1..updated, k being how often bytes[0] occurs in
// bytes[1..w], then the A of lengths 1..longest into the block maxima. Vectorised with AVX2 on x86, which
// the caller checks the processor for.
double AdvanceWindowSums(std::span<const std::uint8_t> bytes, double* sums, std::uint32_t updated,
                         std::uint32_t longest, const WindowLogTable& table, double* blockMost);

}  // namespace kestrel
