#pragma once

// The map view's fixtures: real compilers' output (tests/mapview/CMakeLists.txt), analysed as the window
// analyses them, and maps made by hand for what no real file of a test's size holds.

#include <atomic>
#include <optional>
#include <string>

#include "formats/file_map.h"
#include "mapview/file_analysis.h"
#include "mapview/map_model.h"

namespace kestrel::testing {

inline mapview::AnalyzedFile Analyze(const std::string& path) {
    const std::atomic<bool> cancel{false};
    return mapview::AnalyzeFile(path, {}, cancel);
}

// The first region of that kind and name.
inline std::optional<mapview::RegionId> FindRegion(const mapview::MapModel& model, formats::RegionKind kind,
                                                   const std::string& name) {
    for (const mapview::RegionRow& row : model.rows()) {
        if (row.kind == kind && row.name == name) {
            return row.id;
        }
    }
    return std::nullopt;
}

// A raw file of `size` bytes that was never read, with these regions in its one slice: for offsets and sizes
// no test file reaches.
inline mapview::AnalyzedFile HandMade(std::uint64_t size, std::vector<formats::Region> regions) {
    mapview::AnalyzedFile file;
    file.analysis.map.path = "hand-made";
    file.analysis.map.size = size;
    formats::Slice slice;
    slice.size = size;
    slice.regions = std::move(regions);
    file.analysis.map.slices.push_back(std::move(slice));
    return file;
}

inline formats::Region RawRegion(std::string name, std::uint64_t offset, std::uint64_t size,
                                 formats::RegionKind kind = formats::RegionKind::kSection) {
    formats::Region region;
    region.kind = kind;
    region.name = std::move(name);
    region.offset = offset;
    region.size = size;
    return region;
}

}  // namespace kestrel::testing
