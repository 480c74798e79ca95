#include "core/scan/internal/scan_batches.h"

#include <algorithm>
#include <mutex>

#include "core/scan/internal/scan_steps.h"

namespace kestrel {
namespace {
// Offsets whose work is sampled for the estimate.
constexpr std::uint64_t kSamples = 1024;
// At least this many batches per worker, so that the workers finish together.
constexpr std::uint64_t kBatchesPerWorker = 16;

std::uint64_t ScannedWork(const RunSkipper& skipper, std::uint64_t offset) {
    return ScanBatches::kOffsetWork + LongestWindow(skipper.view(), offset, skipper.chunkSize());
}
}  // namespace

std::uint64_t EstimateScanWork(RunSkipper& skipper, std::uint64_t offsets) {
    if (offsets == 0) {
        return 0;
    }
    const std::uint64_t samples = std::min(offsets, kSamples);
    std::uint64_t sampled = 0;
    for (std::uint64_t s = 0; s < samples;) {
        const std::uint64_t index = s * offsets / samples;
        const std::uint64_t offset = index * skipper.stepSize();
        const std::uint64_t skipped = skipper.Skipped(offset, offsets - index);
        if (skipped == 0) {
            sampled += ScannedWork(skipper, offset);
            ++s;
        } else {
            // Every sample in the skipped offsets weighs nothing: go on to the first beyond them, the least s
            // with s * offsets / samples >= index + skipped.
            s = ((index + skipped) * samples + offsets - 1) / offsets;
        }
    }
    return sampled / samples * offsets;
}

ScanBatches::ScanBatches(ByteView view, std::uint64_t offsets, std::uint32_t chunkSize,
                         std::uint32_t stepSize, std::uint64_t work, unsigned workers)
    : offsets_(offsets),
      budget_(
          std::clamp<std::uint64_t>(work / (kBatchesPerWorker * std::max(workers, 1u)), kMinWork, kMaxWork)),
      // Offsets with whole windows fill the budget after this many; shorter ones near the end of the view are
      // cut by the count instead.
      maxScanned_(std::clamp<std::uint64_t>(budget_ / (kOffsetWork + std::max(chunkSize, 1u) - 1) + 1, 16,
                                            kMaxScanned)),
      skipper_(view, chunkSize, stepSize) {}

bool ScanBatches::Next(Batch& batch) {
    const std::lock_guard lock(lock_);
    if (cursor_ >= offsets_) {
        return false;
    }
    batch.number = nextNumber_++;
    batch.first = cursor_;
    std::uint64_t work = 0;
    std::uint64_t scanned = 0;
    while (cursor_ < offsets_ && work < budget_ && scanned < maxScanned_) {
        const std::uint64_t offset = cursor_ * skipper_.stepSize();
        const std::uint64_t skipped = skipper_.Skipped(offset, offsets_ - cursor_);
        if (skipped != 0) {
            cursor_ += skipped;
        } else {
            work += ScannedWork(skipper_, offset);
            ++scanned;
            ++cursor_;
        }
    }
    batch.count = cursor_ - batch.first;
    return true;
}

}  // namespace kestrel
