#include "analysis/analysis.h"
#include "analysis/region_statistics.h"
#include "formats/measure_pass.h"

namespace kestrel::analysis {

RegionResult AnalyzeRawBytes(std::span<const std::uint8_t> bytes, bool stretches) {
    formats::Region region;
    region.kind = formats::RegionKind::kRaw;
    region.size = bytes.size();
    formats::Region* const regions[] = {&region};
    MapStatistics statistics(stretches);
    const std::unique_ptr<formats::ByteSource> source = formats::MemorySource(bytes);
    double fileEntropy = 0.0;
    // Bytes in memory are always read in full, in the pieces the map's pass reads a file in.
    formats::MeasureRegions(*source, regions, formats::MapOptions{}.bufferSize, &statistics, fileEntropy);
    return *statistics.Find(region);
}

}  // namespace kestrel::analysis
