#pragma once

// The measuring pass of a large file on several threads: the file cut into pieces, each read into its own
// buffer and counted by a worker, the pieces handed to the pass in file order (analysis/README.md, "The pass
// in pieces").

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <span>

#include "analysis/analysis.h"
#include "analysis/curve.h"
#include "analysis/piece_stretches.h"
#include "analysis/region_statistics.h"
#include "core/stats/block_statistics.h"
#include "formats/byte_source.h"
#include "formats/pass_observer.h"

namespace kestrel::analysis {

class PiecePass final : public formats::PassReader, public MapStatistics::MergedParts {
  public:
    // Past this many regions the per-piece state would outgrow the one-thread pass's memory: such a file is
    // left to that pass.
    static constexpr std::size_t kMaxRegions = 4096;

    // statistics takes the streamed regions' accumulators and stretches, and curve (may be null) its
    // windows' entropies, from this pass once it takes a file. cancel (not owned, may be null) is checked
    // before each piece.
    PiecePass(unsigned threads, const PieceOptions& options, bool stretches, MapStatistics& statistics,
              CurveBuilder* curve, const std::atomic<bool>* cancel);
    ~PiecePass() override;

    // Takes files of at least options.from bytes when there are two threads or more.
    std::unique_ptr<formats::PassStream> Open(formats::ByteSource& source,
                                              std::span<const formats::RegionExtent> extents,
                                              formats::PassObserver* observer) override;
    stats::StatisticsAccumulator Take(const formats::Region& region) override;
    std::vector<stats::Segment> TakeStretches(const formats::Region& region) override;
    // Parts whose stretches the analysing thread had to find itself (edges near a piece's start).
    std::uint64_t handedOver() const { return handedOver_; }
    // The cancel flag stopped the pass.
    bool cancelled() const { return cancelled_; }

  private:
    class Stream;
    unsigned threads_;
    PieceOptions options_;
    bool stretches_;
    MapStatistics& statistics_;
    CurveBuilder* curve_;  // its windows are formed by the workers when they are few enough per piece
    const std::atomic<bool>* cancel_;
    // The streamed regions' accumulators merged so far, in file order.
    std::map<const formats::Region*, stats::StatisticsAccumulator> merged_;
    std::map<const formats::Region*, StretchTrack> stretchTracks_;
    std::uint64_t handedOver_ = 0;
    bool cancelled_ = false;
};

}  // namespace kestrel::analysis
