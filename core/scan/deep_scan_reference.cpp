/*
 * Measures each offset's windows by growing one window a byte at a time and applying the literal
 * entropy formula to running counts. The best window is reported before the progress for its
 * offset, all on the calling thread.
 */
#include "core/scan/deep_scan.h"

#include "core/literal_entropy.h"
#include "core/scan/internal/scan_steps.h"
#include "core/wrapping.h"

namespace kestrel {

void DeepScanReference(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
                       std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                       DeepProgressCallback onProgress) {
    if (length == 0 || stepSize == 0) {
        return;
    }
    ProgressTracker progress(length, onProgress);
    const auto bytes = view.span();
    // The 64-bit offset cannot wrap when a large step passes a length near 2^32.
    for (std::uint64_t offset = 0; offset < length; offset += stepSize) {
        // Counting grows by one byte per window, so each window's counts equal ByteEntropy's own.
        std::uint32_t counts[256] = {};
        double best = 0.0;
        std::uint32_t chosen = 0;
        const std::uint32_t longest = LongestWindow(view, offset, chunkSize);
        for (std::uint32_t w = 1; w <= longest; ++w) {
            ++counts[bytes[offset + w - 1]];
            const double e = LiteralEntropyFromCounts(counts, w);
            // Strictly greater keeps the shortest window on a tie: for bytes 1 2 1 2, lengths 2
            // and 4 both give 1.0 and 2 is kept.
            if (e > best) {
                best = e;
                chosen = w;
            }
        }
        if (chosen != 0 && threshold <= best && onResult != nullptr) {
            onResult(WrappingAdd(address, static_cast<std::uint32_t>(offset)), chosen, best);
        }
        progress.Scanned(offset);
    }
}

}  // namespace kestrel
