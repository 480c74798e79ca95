#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_view.h"
#include "core/scan/internal/block_maxima.h"
#include "core/scan/internal/movable_window.h"
#include "core/scan/internal/prior_counts.h"
#include "core/scan/internal/window_log_table.h"
#include "core/scan/internal/window_sums.h"
#include "core/scan/internal/window_term_cache.h"

namespace kestrel {

// What the deep scan reports at one offset: the first window of highest entropy, or length 0 for no report.
struct ScanHit {
    std::uint32_t length = 0;
    double entropy = 0.0;
};

// The deep scan's work at one offset, fast and bit for bit equal to measuring every window with ByteEntropy.
// One scanner per thread: it keeps scratch space from offset to offset. The table is shared and read-only.
class WindowScanner {
  public:
    // stepSize is the distance between the offsets the scanner will be asked for, most of the time.
    WindowScanner(ByteView view, std::uint32_t chunkSize, std::uint32_t stepSize, double threshold,
                  const WindowLogTable& table);

    ScanHit Scan(std::uint64_t offset);

    // The table a scan with these arguments needs.
    static std::uint32_t TableWindow(ByteView view, std::uint32_t chunkSize);

  private:
    std::uint32_t RunLength(std::uint64_t offset, std::uint32_t longest);
    // The highest A of the windows run+1..longest per block into blockMost_; returns the highest of all.
    // Leaves every S(w) in passSums_, and in sums_ when they advance.
    double Approximate(std::uint64_t offset, std::uint32_t run, std::uint32_t longest);
    ScanHit ScanWithBound(std::uint64_t offset, std::uint32_t longest, std::uint32_t run);
    // The exact measure of the windows whose A (approximate(w)) reaches most - 2E.
    template <typename Approximation>
    ScanHit Select(std::uint64_t offset, std::uint32_t longest, std::uint32_t run, double most,
                   Approximation approximate);
    ScanHit ScanEveryWindow(std::uint64_t offset, std::uint32_t longest);
    ScanHit Report(std::uint32_t length, double entropy) const;

    ByteView view_;
    std::uint32_t chunkSize_;
    double threshold_;
    const WindowLogTable& table_;
    std::vector<double> blockMost_;       // the highest A of each block of lengths
    std::vector<std::int64_t> passSums_;  // S(w) of the last full pass
    SlidingWindowSums sums_;
    PriorCounts prior_;
    MovableWindow exact_;
    WindowTermCache& terms_;
    // The bytes [runStart_, runEnd_) are known to hold one value.
    std::uint64_t runStart_ = 0;
    std::uint64_t runEnd_ = 0;
};

}  // namespace kestrel
