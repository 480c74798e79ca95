#include <algorithm>

#include "analysis/analysis.h"
#include "analysis/cancellable_source.h"
#include "analysis/region_statistics.h"
#include "formats/measure_pass.h"

namespace kestrel::analysis {

std::optional<RegionResult> AnalyzeRawBytes(std::span<const std::uint8_t> bytes, bool stretches,
                                            const std::atomic<bool>* cancel) {
    formats::Region region;
    region.kind = formats::RegionKind::kRaw;
    region.size = bytes.size();
    formats::Region* const regions[] = {&region};
    MapStatistics statistics(stretches);
    const std::unique_ptr<formats::ByteSource> source = formats::MemorySource(bytes);
    double fileEntropy = 0.0;
    // Bytes in memory are always read in full; the pass's buffer need not be larger than they are (the
    // results are the same whatever its size).
    const std::size_t buffer = std::clamp<std::size_t>(bytes.size(), 4096, formats::MapOptions{}.bufferSize);
    if (cancel == nullptr) {
        formats::MeasureRegions(*source, regions, buffer, &statistics, fileEntropy);
        return *statistics.Find(region);
    }
    CancellableSource cancellable(*source, *cancel);
    formats::MeasureRegions(cancellable, regions, buffer, &statistics, fileEntropy);
    if (cancellable.cancelled()) {
        return std::nullopt;
    }
    return *statistics.Find(region);
}

}  // namespace kestrel::analysis
