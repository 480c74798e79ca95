#pragma once

// "Open in Entropy Calculator": how kestrel is started on a region of the map, or why it cannot take it.

#include <cstdint>
#include <string>
#include <vector>

#include "mapview/map_model.h"

namespace kestrel::mapview {

// The longest block the dialog calculates; it takes blocks of at least two bytes.
inline constexpr std::uint64_t kLongestBlock = 0x31FFFFF;

struct HandOff {
    bool possible = false;
    std::string reason;  // why not, when not possible
    // kestrel's options and operand, after the program name: its own reader ("-p", "-e") or "-b", then "--"
    // and the path.
    std::vector<std::string> arguments;
    std::uint32_t address = 0;  // what Address and Length are to show
    std::uint32_t length = 0;
    // The KESTREL_PREFILL value naming them.
    std::string prefill;
};

// The Entropy Calculator's own reader is used where the file is PE32 or ELF32 and that reader's address for
// the region (the map's address of it) translates back to the region's offset for all of its length; else
// the file is read with -b and Address is the file offset.
HandOff PlanHandOff(const MapModel& model, RegionId id);

}  // namespace kestrel::mapview
