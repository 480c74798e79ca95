#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrel {

class BinaryEntropyFile;

// Addresses [address, address + length) that hold the file bytes [offset, offset + length), one after the
// other. address + length never passes 2^32.
struct MappedExtent {
    std::uint32_t address = 0;
    std::uint64_t length = 0;
    std::uint64_t offset = 0;

    bool Holds(std::uint32_t at) const { return at >= address && at - address < length; }
    bool operator==(const MappedExtent&) const = default;
};

// The extent of a section header whose declared bytes at address start at offset in the file, inFile of them
// lying in the file: a range whose end wraps past 0xFFFFFFFF holds nothing.
inline MappedExtent HeaderExtent(std::uint32_t address, std::uint32_t declared, std::uint64_t offset,
                                 std::uint64_t inFile) {
    const bool wraps = std::uint64_t{address} + declared > 0xFFFFFFFFu;
    return {address, wraps ? 0 : inFile, offset};
}

// The extents extentAt(0) .. extentAt(count - 1), in that order.
template <typename ExtentAt>
std::vector<MappedExtent> ListExtents(std::int32_t count, const ExtentAt& extentAt) {
    std::vector<MappedExtent> extents;
    for (std::int32_t i = 0; i < count; ++i) {
        extents.push_back(extentAt(i));
    }
    return extents;
}

// The file offset of address through the first of extentAt(0) .. extentAt(count - 1) that holds it, or -1.
template <typename ExtentAt>
std::int64_t OffsetThroughExtents(std::int32_t count, std::uint32_t address, const ExtentAt& extentAt) {
    for (std::int32_t i = 0; i < count; ++i) {
        const MappedExtent extent = extentAt(i);
        if (extent.Holds(address)) {
            return static_cast<std::int64_t>(extent.offset + (address - extent.address));
        }
    }
    return -1;
}

// The extents a file source's AddressToOffset looks through, in its order: the first that holds an address
// translates it. One extent per listed section header (empty where the header maps nothing), or the whole
// file for the raw source.
std::vector<MappedExtent> AddressExtents(const BinaryEntropyFile& file);

// The same translation as disjoint runs in ascending address order, adjacent runs that continue each other's
// offsets merged into one, so that the run holding an address also gives the longest stretch from there that
// maps to consecutive file bytes. O(n log n) for n extents, whatever their overlaps.
std::vector<MappedExtent> FlattenedAddressMap(std::span<const MappedExtent> extents);

// The run of a flattened map that holds address, or null.
const MappedExtent* RunHolding(std::span<const MappedExtent> map, std::uint32_t address);

}  // namespace kestrel
