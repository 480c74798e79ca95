#pragma once

#include <cstdint>
#include <span>

#include "formats/file_map.h"

namespace kestrel::formats {

// A region as the measuring pass reads it: the part of [offset, offset + size) that lies in the file.
struct RegionExtent {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    const Region* region = nullptr;  // lives as long as the FileMap being built
};

// The seam for statistics beyond the entropy: the pass hands every byte of the file to the observer once, in
// order, in pieces that never cross the begin or end of a region, so an observer knows at every piece which
// regions hold it. An observer must keep its work bounded by the file's size, whatever the number of regions
// (see formats/README.md).
class PassObserver {
  public:
    virtual ~PassObserver() = default;
    // Before the first byte: every region with its extent, sorted by begin.
    virtual void Begin(std::span<const RegionExtent> extents) { (void)extents; }
    // The bytes at file offset offset; pieces follow each other without gap or overlap.
    virtual void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // After the last byte; not called when the file could not be read.
    virtual void End() {}
};

}  // namespace kestrel::formats
