/*
 * Gathers the address ranges of a loaded file and turns them, overlapping or not, into sorted
 * disjoint runs that can be searched by bisection. AddressExtents picks the ranges by the dynamic
 * type of the source, and FlattenedAddressMap gives each covered address to the earliest extent
 * that holds it. RunHolding relies on the order and disjointness of that result, so it must not be
 * given the raw extents.
 */
#include "sources/address_map.h"

#include <algorithm>
#include <functional>
#include <queue>

#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"

namespace kestrel {

std::vector<MappedExtent> AddressExtents(const BinaryEntropyFile& file) {
    if (const auto* pe = dynamic_cast<const PeEntropyFile*>(&file)) {
        return pe->MappedExtents();
    }
    if (const auto* elf = dynamic_cast<const ElfEntropyFile*>(&file)) {
        return elf->MappedExtents();
    }
    return {{0, file.fileSize, 0}};
}

std::vector<MappedExtent> FlattenedAddressMap(std::span<const MappedExtent> extents) {
    // Sweep the address space from boundary to boundary; between two of them the same extents hold every
    // address, and the first of them in order translates it.
    struct Boundary {
        std::uint64_t at;
        std::size_t extent;
        bool opens;
    };
    std::vector<Boundary> boundaries;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        // An empty extent would open and close at one address, and the sort leaves equal addresses
        // in no set order, so it could end up open for good.
        if (extents[i].length != 0) {
            boundaries.push_back({extents[i].address, i, true});
            boundaries.push_back({extents[i].address + extents[i].length, i, false});
        }
    }
    std::sort(boundaries.begin(), boundaries.end(),
              [](const Boundary& a, const Boundary& b) { return a.at < b.at; });
    std::vector<bool> open(extents.size(), false);
    // The open extents by their order; closed ones are dropped when they reach the top.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> first;
    std::vector<MappedExtent> map;
    for (std::size_t b = 0; b < boundaries.size();) {
        const std::uint64_t at = boundaries[b].at;
        for (; b < boundaries.size() && boundaries[b].at == at; ++b) {
            open[boundaries[b].extent] = boundaries[b].opens;
            if (boundaries[b].opens) {
                first.push(boundaries[b].extent);
            }
        }
        while (!first.empty() && !open[first.top()]) {
            first.pop();
        }
        // Either no extent covers the stretch that starts here, or no boundary is left to end it.
        if (first.empty() || b == boundaries.size()) {
            continue;
        }
        const MappedExtent& owner = extents[first.top()];
        // With extents {0x1000, 0x2000, 0x400} and {0x2000, 0x2000, 0x5000}, the first keeps
        // 0x1000 to 0x3000, merged from two pieces, and the second gets 0x3000 to 0x4000 at offset
        // 0x6000.
        const MappedExtent run{static_cast<std::uint32_t>(at), boundaries[b].at - at,
                               owner.offset + (at - owner.address)};
        MappedExtent* last = map.empty() ? nullptr : &map.back();
        if (last != nullptr && last->address + last->length == run.address &&
            last->offset + last->length == run.offset) {
            last->length += run.length;
        } else {
            map.push_back(run);
        }
    }
    return map;
}

const MappedExtent* RunHolding(std::span<const MappedExtent> map, std::uint32_t address) {
    const auto after =
        std::upper_bound(map.begin(), map.end(), address,
                         [](std::uint32_t at, const MappedExtent& run) { return at < run.address; });
    // The map is empty or its first run starts above address.
    if (after == map.begin()) {
        return nullptr;
    }
    const MappedExtent& run = *(after - 1);
    // The address may still lie in the gap behind the last run that starts at or below it.
    return run.Holds(address) ? &run : nullptr;
}

}  // namespace kestrel
