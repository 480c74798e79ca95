#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_view.h"
#include "core/movable_window.h"
#include "core/scan/internal/block_maxima.h"
#include "core/scan/internal/prior_counts.h"
#include "core/scan/internal/wide_log_table.h"
#include "core/scan/internal/wide_windows.h"
#include "core/scan/internal/window_log_table.h"
#include "core/scan/internal/window_sums.h"
#include "core/scan/internal/window_term_cache.h"

namespace kestrel {

// What the deep scan reports at one offset: the first window of highest entropy, or length 0 for no report.
struct ScanHit {
    std::uint32_t length = 0;
    double entropy = 0.0;
};

// The tables a scan's scanners share, read-only: WindowLogTable for windows of up to 65535 bytes, and for
// scans whose windows may be longer, the wide table as well.
struct ScanTables {
    ScanTables(ByteView view, std::uint32_t chunkSize);

    WindowLogTable narrow;
    std::optional<WideLogTable> wide;
};

// The deep scan's work at one offset, fast and bit for bit equal to measuring every window with ByteEntropy.
// One scanner per thread: it keeps scratch space from offset to offset. The tables are shared.
class WindowScanner {
  public:
    // stepSize is the distance between the offsets the scanner will be asked for, most of the time.
    WindowScanner(ByteView view, std::uint32_t chunkSize, std::uint32_t stepSize, double threshold,
                  const ScanTables& tables);

    ScanHit Scan(std::uint64_t offset);

  private:
    // The window chosen so far among the candidates measured.
    struct Choice {
        double best = 0.0;
        std::uint32_t length = 0;
    };

    std::uint32_t RunLength(std::uint64_t offset, std::uint32_t longest);
    // The highest A of the windows run+1..longest per block into blockMost_; returns the highest of all.
    // Leaves every S(w) in passSums_, and in sums_ when they advance and carry says to.
    double Approximate(std::uint64_t offset, std::uint32_t run, std::uint32_t longest, bool carry);
    ScanHit ScanWithBound(std::uint64_t offset, std::uint32_t longest, std::uint32_t run);
    // Offsets whose longest window is beyond the narrow table: its lengths, then the wide ones.
    ScanHit ScanWide(std::uint64_t offset, std::uint32_t longest, std::uint32_t run);
    // The exact measure of the windows run+1..longest whose A (approximate(w)) reaches the cut.
    template <typename Approximation>
    void MeasureCandidates(std::uint64_t offset, std::uint32_t run, std::uint32_t longest, double cut,
                           Approximation approximate, Choice& choice);
    // The same for the lengths of the last wide pass.
    void MeasureWideCandidates(std::uint64_t offset, double cut, Choice& choice);
    void Measure(std::uint32_t length, Choice& choice);
    ScanHit Report(const Choice& choice) const;

    ByteView view_;
    std::uint32_t chunkSize_;
    double threshold_;
    const WindowLogTable& table_;
    std::optional<WideWindows> wide_;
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
