#include "core/scan/internal/run_skipper.h"

#include <algorithm>

#include "core/scan/internal/byte_runs.h"
#include "core/scan/internal/scan_steps.h"

namespace kestrel {

std::uint64_t RunSkipper::Skipped(std::uint64_t offset, std::uint64_t offsetsLeft) {
    const std::uint32_t longest = LongestWindow(view_, offset, chunkSize_);
    if (longest < 2) {
        // Windows only shorten towards the end of the view.
        return offsetsLeft;
    }
    const auto bytes = view_.span();
    // longest >= 2 puts offset + 1 inside the view. Most offsets of data with content start no run at all.
    if (bytes[offset] != bytes[offset + 1]) {
        return 0;
    }
    if (offset < runStart_ || offset >= runEnd_) {
        runStart_ = offset;
        runEnd_ = EndOfRun(bytes, offset, view_.size());
    }
    if (runEnd_ - offset < longest) {
        return 0;
    }
    // Offsets up to lastSkipped keep a whole window inside the run; where the run reaches the end of the
    // view, every one does.
    const std::uint64_t lastSkipped =
        runEnd_ == view_.size() ? view_.size() - 1 : runEnd_ - (chunkSize_ - 1u);
    return std::min((lastSkipped - offset) / stepSize_ + 1, offsetsLeft);
}

}  // namespace kestrel
