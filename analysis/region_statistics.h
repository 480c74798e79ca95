#pragma once

// The statistics, verdicts and stretches of a region map's regions, gathered during the map's one measuring
// pass through its observer seam.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/stream_evidence.h"
#include "core/stats/block_statistics.h"
#include "core/stats/segments.h"
#include "core/stats/verdict.h"
#include "formats/file_map.h"
#include "formats/pass_observer.h"

namespace kestrel::analysis {

// Observes the map's pass. Every region, and the file, gets the statistics of the counts the pass hands it
// at its end (the pass counts each byte once, however regions overlap). The
// order-dependent statistics are streamed for at most kStreamedAtOnce sections, overlays, gaps, raw regions
// or certificates open at any byte, taken in the order they start; the sections, overlays, gaps and raw
// regions among them are also cut into stretches. Headers, tables and segments (program headers, load
// commands) are judged from their counts. So each byte is streamed at most kStreamedAtOnce times, whatever
// the number of regions, and this observer counts none.
class MapStatistics : public formats::PassObserver {
  public:
    static constexpr std::size_t kStreamedAtOnce = 2;

    // Where a streamed region's order-dependent statistics come from when the pass was cut into pieces
    // (analysis/piece_pass.h): its accumulator, merged from its parts in file order, at its end.
    class MergedParts {
      public:
        virtual ~MergedParts() = default;
        virtual stats::StatisticsAccumulator Take(const formats::Region& region) = 0;
        // The stretches of a region cut with StretchShape's windows, offsets from its first byte.
        virtual std::vector<stats::Segment> TakeStretches(const formats::Region& region) = 0;
    };

    // stretches false: no region is cut into stretches (their `segments` stay absent), for callers that do
    // not ask for them; everything else is the same.
    explicit MapStatistics(bool stretches = true);
    ~MapStatistics() override;

    void Begin(std::span<const formats::RegionExtent> extents) override;
    void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    void RegionEnd(const formats::RegionExtent& extent, const WideCounts& counts) override;
    void End(const WideCounts& fileCounts) override;

    // The results for a region of the map that was observed (by address: the map's regions must not have
    // moved since the pass); null for one that was not.
    const RegionResult* Find(const formats::Region& region) const;
    // Before the pass: at its end, the sections, overlays and raw regions judged compressed, random, code or
    // data, and their high stretches, are probed for a compressed stream (stream_evidence.h) before the file
    // is summed up. Its warnings are the prober's.
    void ProbeStreams(std::unique_ptr<StreamProber> prober) { prober_ = std::move(prober); }
    const StreamProber* prober() const { return prober_.get(); }
    // Before the pass: the streamed regions' accumulators and stretches are merged elsewhere and taken from
    // parts at their ends. Not owned.
    void UseMergedParts(MergedParts* parts) { parts_ = parts; }
    // The whole file; valid after End. The analysis puts its findings before its reasons.
    const RegionResult& file() const { return file_; }

  private:
    struct Open;
    void OpenRegions(std::uint64_t at);

    bool stretches_;
    std::vector<formats::RegionExtent> extents_;
    std::vector<bool> streamed_;
    std::size_t nextExtent_ = 0;
    std::uint64_t position_ = 0;
    std::vector<std::unique_ptr<Open>> open_;
    std::map<const formats::Region*, RegionResult> results_;
    RegionResult file_;
    std::unique_ptr<StreamProber> prober_;
    MergedParts* parts_ = nullptr;
};

// Which of the extents (sorted by begin, as the pass lists them) MapStatistics streams: the sections,
// overlays, raw regions, certificates and embedded files that find one of the kStreamedAtOnce slots free at
// their begin, the slots of regions ending there being free again.
std::vector<bool> StreamedExtents(std::span<const formats::RegionExtent> extents);
// The windows a streamed region is cut into stretches with, when it is cut (stretches asked for, a kind that
// is cut, long enough for two windows).
std::optional<stats::SeriesShape> StretchShape(const formats::RegionExtent& extent, bool stretches);

}  // namespace kestrel::analysis
