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

}  // namespace kestrel
