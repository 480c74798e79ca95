#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/wide_counts.h"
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
// regions hold it; and at each region's end the byte counts it took for that region, so that no observer
// counts bytes again. An observer must keep its work bounded by the file's size, whatever the number of
// regions (see formats/README.md).
class PassObserver {
  public:
    virtual ~PassObserver() = default;
    // Before the first byte: every region with its extent, sorted by begin.
    virtual void Begin(std::span<const RegionExtent> extents) { (void)extents; }
    // The bytes at file offset offset; pieces follow each other without gap or overlap.
    virtual void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Once every byte before extent.end has been handed over (also for an empty region): the counts of the
    // region's bytes. Regions that end together come in the order Begin listed them.
    virtual void RegionEnd(const RegionExtent& extent, const WideCounts& counts) {
        (void)extent;
        (void)counts;
    }
    // After the last byte, with the counts of the whole file; not called when the file could not be read.
    virtual void End(const WideCounts& fileCounts) { (void)fileCounts; }
};

class ByteSource;

// The reads under the measuring pass: AdvanceTo hands the observer every byte before `to` not yet handed,
// in order, and keeps the counts of all of them. The pass asks only for the begins and ends of regions and
// the file's size, in order.
class PassStream {
  public:
    virtual ~PassStream() = default;
    // False when the source delivered fewer bytes than it holds.
    virtual bool AdvanceTo(std::uint64_t to) = 0;
    virtual const WideCounts& counts() const = 0;
};

// Another way to read a file for the pass (several threads over pieces of it), chosen per file: before the
// observer's Begin, given the same extents, it makes the stream, or returns null to leave the file to the
// pass's own one sequential read. Its streams must give the observer what that read gives.
class PassReader {
  public:
    virtual ~PassReader() = default;
    virtual std::unique_ptr<PassStream> Open(ByteSource& source, std::span<const RegionExtent> extents,
                                             PassObserver* observer) = 0;
};

}  // namespace kestrel::formats
