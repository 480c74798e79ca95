#pragma once

#include <cstdint>

namespace kestrel {

// Address arithmetic that wraps at 32 bits on purpose, as the sources' addresses do. Computed in 64 bits and
// narrowed explicitly, so that the wrap is visible where it happens and no integer check mistakes it for a
// fault.
inline constexpr std::uint32_t WrappingAdd(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(std::uint64_t{a} + b);
}

inline constexpr std::uint32_t WrappingSub(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(std::uint64_t{a} + (std::uint64_t{1} << 32) - b);
}

// 64-bit addresses that wrap on purpose (an image base near 2^64 plus a section's address), as a 64-bit
// loader adds them.
inline constexpr std::uint64_t WrappingAdd64(std::uint64_t a, std::uint64_t b) {
    return b <= UINT64_MAX - a ? a + b : b - (UINT64_MAX - a) - 1;
}

}  // namespace kestrel
