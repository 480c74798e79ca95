/*
 * Plans how a region of the map is opened in the Entropy Calculator, by address or by file offset.
 * Regions of a size or position it cannot take are turned away first, with a reason. MapsBack then
 * decides between the two ways, and the prefill is built last from the address and length chosen.
 */
#include "mapview/hand_off.h"

#include "app/prefill_variable.h"
#include "sources/address_map.h"

namespace kestrel::mapview {
namespace {

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

// Whether the reader takes address to offset, and the bytes after it to the bytes after offset, for length.
bool MapsBack(const ReaderAddresses& reader, std::uint64_t address, std::uint64_t offset,
              std::uint64_t length) {
    // Tested before the cast below, which would wrap: 0x100001000 would be looked up as 0x1000.
    if (address >= k4GiB) {
        return false;
    }
    const MappedExtent* run = RunHolding(reader.runs, static_cast<std::uint32_t>(address));
    if (run == nullptr) {
        return false;
    }
    const std::uint64_t into = address - run->address;
    // For a run of 0x600 bytes at address 0x401000 and offset 0x400, address 0x401100 gives into
    // 0x100: the offset must be 0x500 and the length at most 0x500.
    return run->offset + into == offset && length <= run->length - into;
}

}  // namespace

HandOff PlanHandOff(const MapModel& model, RegionId id) {
    HandOff plan;
    const RegionRow& region = model.row(id);
    if (region.size < 2 || region.size > kLongestBlock) {
        plan.reason = "The Entropy Calculator takes blocks of 2 to " + Hex(kLongestBlock) + " bytes; this " +
                      std::string(formats::KindName(region.kind)) + " has " + std::to_string(region.size) +
                      ".";
        return plan;
    }
    // The first test keeps the subtraction from wrapping. A region of 0x100 bytes at 0xFFFFFF00
    // just fits.
    if (region.offset >= k4GiB || region.size > k4GiB - region.offset) {
        plan.reason = "The Entropy Calculator reaches the first 4 GiB of a file; this " +
                      std::string(formats::KindName(region.kind)) + " lies at " + Hex(region.offset) + ".";
        return plan;
    }
    plan.possible = true;
    plan.length = static_cast<std::uint32_t>(region.size);
    const std::optional<ReaderAddresses>& reader = model.reader();
    if (reader && region.address && MapsBack(*reader, *region.address, region.offset, region.size)) {
        plan.arguments = {reader->mode};
        plan.address = static_cast<std::uint32_t>(*region.address);
    } else {
        plan.arguments = {"-b"};
        plan.address = static_cast<std::uint32_t>(region.offset);
    }
    plan.arguments.push_back("--");
    plan.arguments.push_back(model.map().path);
    plan.prefill = FormatPrefill({plan.address, plan.length});
    return plan;
}

}  // namespace kestrel::mapview
