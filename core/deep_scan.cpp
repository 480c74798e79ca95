/*
 * Searches a block for windows of high entropy. At each step offset it measures windows of growing
 * length, keeps the best one, reports it if it reaches the threshold, and then passes the offset
 * to the progress tracker. DeepScan and DeepScanReference make the same search and differ in how
 * they count a window's bytes. Both callbacks run inside the scan's own loop, and either may be
 * null.
 */
#include "core/deep_scan.h"

#include <algorithm>
#include <cstring>

#include "core/byte_entropy.h"

namespace kestrel {
namespace {

// Calls onProgress when the percentage of the offset just scanned differs from the last one reported.
class ProgressTracker {
public:
    // The length must not be 0, since Scanned divides by it; both scans return before making a
    // tracker in that case.
    ProgressTracker(std::uint32_t length, DeepProgressCallback onProgress)
        : length_(length), onProgress_(onProgress) {}

    void Scanned(std::uint64_t offset) {
        // The product exceeds 32 bits for blocks longer than 42949672 bytes.
        const auto percent = static_cast<std::int32_t>(offset * 100 / length_);
        if (percent != lastPercent_) {
            if (onProgress_ != nullptr) {
                onProgress_(percent);
            }
            lastPercent_ = percent;
        }
    }

private:
    std::uint64_t length_;
    DeepProgressCallback onProgress_;
    // Starting at 0 leaves an initial 0 percent unreported. Offsets stay below the length, so 100
    // is not reported either.
    std::int32_t lastPercent_ = 0;
};

// The longest window at offset that lies inside view, below chunkSize.
std::uint32_t LongestWindow(ByteView view, std::uint64_t offset, std::uint32_t chunkSize) {
    if (chunkSize == 0 || offset >= view.size()) {
        return 0;
    }
    // Windows stay one byte short of chunkSize: 16 allows at most 15 bytes, or 10 when only 10 are
    // left in the view.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkSize - 1u, view.size() - offset));
}

}  // namespace

void DeepScan(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
              std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
              DeepProgressCallback onProgress) {
    if (length == 0 || stepSize == 0) {
        return;
    }
    ProgressTracker progress(length, onProgress);
    const auto bytes = view.span();
    // A 64-bit offset cannot wrap back to the start when length is close to 4 GiB.
    for (std::uint64_t offset = 0; offset < length; offset += stepSize) {
        // Counting grows by one byte per window, so each window's counts equal ByteEntropy's own.
        std::uint32_t counts[256] = {};
        double best = 0.0;
        std::uint32_t chosen = 0;
        const std::uint32_t longest = LongestWindow(view, offset, chunkSize);
        for (std::uint32_t w = 1; w <= longest; ++w) {
            ++counts[bytes[offset + w - 1]];
            const double e = EntropyFromCounts(counts, w);
            // Strictly greater, so the shortest of equal windows wins: bytes 0 1 0 1 score 0, 1,
            // 0.918 and 1, and the window of 2 is chosen. A run of one value scores 0, leaves
            // chosen at 0 and is not reported.
            if (e > best) {
                best = e;
                chosen = w;
            }
        }
        if (chosen != 0 && threshold <= best && onResult != nullptr) {
            onResult(address + static_cast<std::uint32_t>(offset), chosen, best);
        }
        progress.Scanned(offset);
    }
}

void DeepScanReference(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
                       std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                       DeepProgressCallback onProgress) {
    if (length == 0 || stepSize == 0) {
        return;
    }
    ProgressTracker progress(length, onProgress);
    for (std::uint64_t offset = 0; offset < length; offset += stepSize) {
        double best = 0.0;
        std::uint32_t chosen = 0;
        const std::uint32_t longest = LongestWindow(view, offset, chunkSize);
        for (std::uint32_t w = 1; w <= longest; ++w) {
            // Counts each window again from its first byte, so the work per offset grows with the
            // square of the longest window.
            const double e = ByteEntropy(view.Clip(offset, w));
            if (e > best) {
                best = e;
                chosen = w;
            }
        }
        if (chosen != 0 && threshold <= best && onResult != nullptr) {
            onResult(address + static_cast<std::uint32_t>(offset), chosen, best);
        }
        progress.Scanned(offset);
    }
}

}  // namespace kestrel

namespace kestrel {
namespace {
unsigned g_deepScanThreads = 1;
}

void SetDeepScanThreads(unsigned threads) { g_deepScanThreads = threads; }
unsigned DeepScanThreads() { return g_deepScanThreads; }

}  // namespace kestrel
