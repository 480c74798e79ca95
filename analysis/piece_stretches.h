#pragma once

// A region's stretches in the pass in pieces: the finders that workers ran over its parts, taken over in
// file order on the analysing thread (analysis/README.md, "The pass in pieces").

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analysis/piece_state.h"
#include "core/stats/segments.h"
#include "core/wide_counts.h"

namespace kestrel::analysis {

class StretchTrack {
  public:
    // The next part of the region, in order, with its bytes: a finder that ran from the region's start is
    // taken as it is; one that stood in for the part is taken over where it stands as the finder so far
    // does and no edge lies near; else the finder so far takes the part's bytes itself.
    void Take(RegionPart& part, std::span<const std::uint8_t> bytes);
    // The stretches, offsets from the region's first byte.
    std::vector<stats::Segment> Finish();
    // Parts whose finder could not be taken over.
    std::uint64_t handedOver() const { return handedOver_; }

  private:
    // The open stretch of a finder taken over: where it truly starts, and its counts up to the rebase.
    struct Fix {
        std::uint64_t start = 0;
        WideCounts counts{};
    };
    void Append(std::span<const stats::Segment> segments);

    std::unique_ptr<stats::SegmentFinder> finder_;
    std::uint64_t origin_ = 0;  // the region offset of the finder's first byte
    std::optional<Fix> fix_;    // set once the finder was rebased
    std::vector<stats::Segment> done_;
    std::uint64_t handedOver_ = 0;
};

}  // namespace kestrel::analysis
