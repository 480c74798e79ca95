/*
 * Divides a scan's offsets into consecutive batches by work rather than by count, since skipped
 * offsets cost nothing and windows shorten near the view's end. EstimateScanWork prices a scan
 * from a sample, the constructor turns a work figure into a budget per batch, and Next hands out
 * batches under a mutex until the offsets run out.
 */
#include "core/scan_batches.h"

#include <algorithm>

#include "core/scan_steps.h"

namespace kestrel {
namespace {
// Offsets whose work is sampled for the estimate.
constexpr std::uint64_t kSamples = 1024;
// At least this many batches per worker, so that the workers finish together.
constexpr std::uint64_t kBatchesPerWorker = 16;

std::uint64_t ScannedWork(ByteView view, std::uint64_t offset, std::uint32_t chunkSize) {
    return ScanBatches::kOffsetWork + LongestWindow(view, offset, chunkSize);
}
}  // namespace

std::uint64_t EstimateScanWork(ByteView view, std::uint64_t offsets, std::uint32_t chunkSize,
                               std::uint32_t stepSize) {
    RunSkipper skipper(view, chunkSize, stepSize);
    return EstimateScanWork(view, offsets, chunkSize, stepSize, skipper);
}

std::uint64_t EstimateScanWork(ByteView view, std::uint64_t offsets, std::uint32_t chunkSize,
                               std::uint32_t stepSize, RunSkipper& skipper) {
    if (offsets == 0) {
        return 0;
    }
    const std::uint64_t samples = std::min(offsets, kSamples);
    std::uint64_t sampled = 0;
    for (std::uint64_t s = 0; s < samples; ++s) {
        // The index is rounded down before the step is applied, so each sample lands on a scan
        // offset: with 3000 offsets, s = 1 gives index 2 and s = 1023 gives 2997.
        const std::uint64_t offset = s * offsets / samples * stepSize;
        sampled += skipper.Skipped(offset, 1) != 0 ? 0 : ScannedWork(view, offset, chunkSize);
    }
    return sampled / samples * offsets;
}

// With 8 workers the budget is work / 128 before clamping; 0 workers count as 1.
ScanBatches::ScanBatches(ByteView view, std::uint64_t offsets, std::uint32_t chunkSize,
                         std::uint32_t stepSize, std::uint64_t work, unsigned workers)
    : view_(view),
      offsets_(offsets),
      chunkSize_(chunkSize),
      stepSize_(stepSize),
      budget_(
          std::clamp<std::uint64_t>(work / (kBatchesPerWorker * std::max(workers, 1u)), kMinWork, kMaxWork)),
      // Offsets with whole windows fill the budget after this many; shorter ones near the end of the view are
      // cut by the count instead.
      maxScanned_(std::clamp<std::uint64_t>(budget_ / (kOffsetWork + std::max(chunkSize, 1u) - 1) + 1, 16,
                                            kMaxScanned)),
      skipper_(view, chunkSize, stepSize) {}

bool ScanBatches::Next(Batch& batch) {
    const std::lock_guard lock(mutex_);
    if (cursor_ >= offsets_) {
        return false;
    }
    batch.number = nextNumber_++;
    batch.first = cursor_;
    std::uint64_t work = 0;
    std::uint64_t scanned = 0;
    // Both limits are tested before each offset, so the last one may overshoot the budget. Skipped
    // offsets raise batch.count but neither limit, so a batch can hold more than maxScanned_
    // offsets.
    while (cursor_ < offsets_ && work < budget_ && scanned < maxScanned_) {
        const std::uint64_t offset = cursor_ * stepSize_;
        const std::uint64_t skipped = skipper_.Skipped(offset, offsets_ - cursor_);
        if (skipped != 0) {
            cursor_ += skipped;
        } else {
            work += ScannedWork(view_, offset, chunkSize_);
            ++scanned;
            ++cursor_;
        }
    }
    batch.count = cursor_ - batch.first;
    return true;
}

}  // namespace kestrel
