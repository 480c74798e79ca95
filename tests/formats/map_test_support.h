#pragma once

// Looking regions up in a map, and the measure's own value for a region's bytes, for the map's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/byte_entropy.h"
#include "formats/file_map.h"
#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {

using formats::FileMap;
using formats::Region;
using formats::RegionKind;
using formats::Slice;
using formats::SliceFormat;

// The first region of that kind and name, or null.
inline const Region* Find(const Slice& slice, RegionKind kind, const std::string& name) {
    const auto found = std::find_if(slice.regions.begin(), slice.regions.end(),
                                    [&](const Region& r) { return r.kind == kind && r.name == name; });
    return found == slice.regions.end() ? nullptr : &*found;
}

inline std::size_t CountOf(const Slice& slice, RegionKind kind) {
    return static_cast<std::size_t>(std::count_if(slice.regions.begin(), slice.regions.end(),
                                                  [&](const Region& r) { return r.kind == kind; }));
}

// ByteEntropy of the region's bytes that lie in the file.
inline double EntropyInFile(const Bytes& file, const Region& region) {
    const ByteView view(file.data(), file.size());
    return ByteEntropy(view.Clip(region.offset, region.size));
}

inline bool HasWarning(const std::vector<std::string>& warnings, const std::string& part) {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const std::string& w) { return w.find(part) != std::string::npos; });
}

}  // namespace kestrel::testing
