#pragma once

#include <cstdint>

#include "core/byte_view.h"

namespace kestrel {

// Both formats use 40-byte section headers.
inline constexpr std::uint64_t kSectionHeaderSize = 40;

// The section count as the header gives it, cut to the headers that lie wholly in table. A negative count
// (0x8000 and up as a signed 16-bit number) lists nothing and is kept as it is, never cut.
inline std::int16_t CountListedHeaders(std::int16_t count, ByteView table) {
    if (count <= 0) {
        return count;
    }
    const std::uint64_t fitting = table.size() / kSectionHeaderSize;
    return static_cast<std::uint64_t>(count) > fitting ? static_cast<std::int16_t>(fitting) : count;
}

}  // namespace kestrel
