#include <algorithm>

#include "analysis/region_statistics.h"

namespace kestrel::analysis {

RegionResult AnalyzeRawBytes(std::span<const std::uint8_t> bytes, bool stretches) {
    formats::Region region;
    region.kind = formats::RegionKind::kRaw;
    region.size = bytes.size();
    const formats::RegionExtent extent{0, bytes.size(), &region};
    MapStatistics statistics(stretches);
    statistics.Begin(std::span(&extent, 1));
    // The pieces the map's pass reads a file in (the results are the same whatever the pieces).
    const std::size_t piece = formats::MapOptions{}.bufferSize;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        statistics.Bytes(at, bytes.subspan(at, std::min(piece, bytes.size() - at)));
    }
    statistics.End();
    // The one region observed always has its results after End.
    return *statistics.Find(region);
}

}  // namespace kestrel::analysis
