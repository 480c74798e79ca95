#pragma once

#include <cstdint>

#include "core/byte_view.h"
#include "core/scan/internal/run_skipper.h"
#include "core/scan/internal/spin_lock.h"

namespace kestrel {

// What a scan of the skipper's view, chunk and step over offsets 0, step, ... (offsets of them) costs,
// estimated from evenly spread offsets, in the units of ScanBatches (about a nanosecond each on one core).
// The skipper keeps the last run it found, for the scan that follows.
std::uint64_t EstimateScanWork(RunSkipper& skipper, std::uint64_t offsets);

// Cuts the offsets of a threaded deep scan into batches of about equal work, as workers ask for them. Offsets
// that RunSkipper passes over cost next to nothing (a whole run costs one look along it); any other costs a
// pass over its window. So a block of zeros makes one long batch where one of code makes many short ones.
class ScanBatches {
  public:
    struct Batch {
        std::uint32_t number = 0;
        std::uint64_t first = 0;  // the index of the first offset: offsets are index * stepSize
        std::uint64_t count = 0;
    };

    // What the estimate weighs for a scanned offset, beside its window's bytes.
    static constexpr std::uint64_t kOffsetWork = 16;
    // Batches hold between these amounts of work.
    static constexpr std::uint64_t kMinWork = std::uint64_t{1} << 14;
    static constexpr std::uint64_t kMaxWork = std::uint64_t{1} << 20;

    // Batches scan at most this many offsets, which bounds the results a batch can hold.
    static constexpr std::uint64_t kMaxScanned = 8192;

    // work: the scan's estimated work.
    ScanBatches(ByteView view, std::uint64_t offsets, std::uint32_t chunkSize, std::uint32_t stepSize,
                std::uint64_t work, unsigned workers);

    // How many offsets a batch scans at the most: as many as its work allows, within kMaxScanned.
    std::uint64_t maxScanned() const { return maxScanned_; }

    // The next batch; false when every offset is taken. Safe to call from several threads.
    bool Next(Batch& batch);

  private:
    std::uint64_t offsets_;
    std::uint64_t budget_;
    std::uint64_t maxScanned_;
    SpinLock lock_;
    RunSkipper skipper_;
    std::uint64_t cursor_ = 0;
    std::uint32_t nextNumber_ = 0;
};

}  // namespace kestrel
