#pragma once

// The statistics, verdicts and segments of a region map's regions, gathered during the map's one measuring
// pass through its observer seam.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/stats/block_statistics.h"
#include "core/stats/segments.h"
#include "core/stats/verdict.h"
#include "formats/file_map.h"
#include "formats/pass_observer.h"

namespace kestrel::analysis {

struct RegionStatistics {
    stats::BlockStatistics statistics;  // `sequence` absent where the region was judged from its counts alone
    stats::Judgement judgement;
    // Absolute file offsets; absent for regions that are not cut into segments.
    std::optional<std::vector<stats::Segment>> segments;
};

// Observes the map's pass. Every region, and the file, gets the statistics of its counts (a copy of the
// running counts at its start, subtracted at its end: one count per byte however regions overlap). The
// order-dependent statistics are streamed for at most kStreamedAtOnce sections, overlays, raw regions or
// certificates open at any byte, taken in the order they start; the sections, overlays and raw regions among
// them are also cut into segments. Headers, tables, gaps and segments (program headers, load commands) are
// judged from their counts. So each byte is counted once and streamed at most kStreamedAtOnce times, whatever
// the number of regions.
class MapStatistics : public formats::PassObserver {
  public:
    static constexpr std::size_t kStreamedAtOnce = 2;

    // cutSegments false: no region is cut into segments (their `segments` stay absent), for callers that do
    // not ask for them; everything else is the same.
    explicit MapStatistics(bool cutSegments = true);
    ~MapStatistics() override;

    void Begin(std::span<const formats::RegionExtent> extents) override;
    void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    void End() override;

    // The results for a region of the map that was observed (by address: the map's regions must not have
    // moved since the pass); null for one that was not.
    const RegionStatistics* Find(const formats::Region& region) const;
    // The whole file, with a last reason that names the high-entropy regions; valid after End.
    const RegionStatistics& file() const { return file_; }

  private:
    struct Open;
    void Close(std::uint64_t at);
    void OpenRegions(std::uint64_t at);
    void Summarise();

    bool cutSegments_;
    std::vector<formats::RegionExtent> extents_;
    std::size_t nextExtent_ = 0;
    std::uint64_t position_ = 0;
    WideCounts running_{};
    std::vector<std::unique_ptr<Open>> open_;
    std::map<const formats::Region*, RegionStatistics> results_;
    RegionStatistics file_;
};

// A file's map with the statistics gathered while it was built (the statistics refer to the map's regions,
// which stay in place as the two move together).
struct MappedFile {
    formats::FileMap map;
    std::unique_ptr<MapStatistics> statistics;
};

// Maps the file at path with the statistics observer, as kestrel-cli map does.
MappedFile MapWithStatistics(const std::string& path, formats::MapOptions options = {});

// The results the map gives the one region (kind raw) of a raw file that holds these bytes: streamed, judged,
// and, when cutSegments, cut into segments with offsets from the first byte. The bytes are never read as a
// format, whatever they start with.
RegionStatistics RawRegionStatistics(std::span<const std::uint8_t> bytes, bool cutSegments);

}  // namespace kestrel::analysis
