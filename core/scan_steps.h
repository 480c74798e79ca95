#pragma once

#include <algorithm>
#include <cstdint>

#include "core/byte_view.h"
#include "core/deep_callbacks.h"

namespace kestrel {

// The progress rule every scan routine shares: after each offset, onProgress hears offset * 100 / length
// when that differs from the last percentage reported (initially 0).
class ProgressTracker {
  public:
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
    std::int32_t lastPercent_ = 0;
};

// The longest window measured at offset: below chunkSize and inside view.
inline std::uint32_t LongestWindow(ByteView view, std::uint64_t offset, std::uint32_t chunkSize) {
    if (chunkSize == 0 || offset >= view.size()) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkSize - 1u, view.size() - offset));
}

}  // namespace kestrel
