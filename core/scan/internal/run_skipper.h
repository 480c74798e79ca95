#pragma once

#include <cstdint>

#include "core/byte_view.h"

namespace kestrel {

// Finds the offsets a deep scan may pass over: those whose longest window is shorter than 2 bytes or lies
// inside a run of one byte value. Such windows measure 0.0 and never report, so a run costs the scan one
// look at its length, not a look per offset.
class RunSkipper {
  public:
    RunSkipper(ByteView view, std::uint32_t chunkSize, std::uint32_t stepSize)
        : view_(view), chunkSize_(chunkSize), stepSize_(stepSize) {}

    ByteView view() const { return view_; }
    std::uint32_t chunkSize() const { return chunkSize_; }
    std::uint32_t stepSize() const { return stepSize_; }

    // How many of offset, offset + step, ... (at most offsetsLeft of them) report nothing for that reason;
    // 0 when offset itself is to be scanned.
    std::uint64_t Skipped(std::uint64_t offset, std::uint64_t offsetsLeft);

    // Walks the offsets with indices [first, end) (offset = index * step) in order: skip(index, count) for
    // each range passed over, scan(index) for each offset to be scanned. A scan that returns false ends the
    // walk.
    template <typename Skip, typename Scan>
    void Visit(std::uint64_t first, std::uint64_t end, Skip skip, Scan scan) {
        for (std::uint64_t index = first; index < end;) {
            const std::uint64_t skipped = Skipped(index * stepSize_, end - index);
            if (skipped != 0) {
                skip(index, skipped);
                index += skipped;
            } else {
                if (!scan(index)) {
                    return;
                }
                ++index;
            }
        }
    }

  private:
    ByteView view_;
    std::uint32_t chunkSize_;
    std::uint32_t stepSize_;
    // The last run of equal bytes found, [runStart_, runEnd_), followed to its end.
    std::uint64_t runStart_ = 0;
    std::uint64_t runEnd_ = 0;
};

}  // namespace kestrel
