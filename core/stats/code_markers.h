#pragma once

#include <array>
#include <cstdint>

namespace kestrel::stats {

// The sixteen commonest bytes of x86 and x86-64 code sections in the calibration corpus, leaving out 0x00,
// 0xFF and the small integers 0x01, 0x04, 0x08, 0x10, which any binary data is full of: REX prefixes (0x48,
// 0x4C), moves and loads (0x89, 0x8B, 0x8D, 0xC7), the SIB byte of stack accesses (0x24, 0x44), two-byte
// opcodes (0x0F), arithmetic and tests (0x83, 0x85, 0x84, 0xC0), calls, branches and no-ops (0xE8, 0x74,
// 0x90).
inline constexpr std::array<std::uint8_t, 16> kCodeMarkers = {0x48, 0x89, 0x24, 0x8B, 0x0F, 0x83, 0xE8, 0x8D,
                                                              0x44, 0x90, 0x4C, 0x85, 0x84, 0x74, 0xC0, 0xC7};

// The share of the bytes that are code markers once every byte is XORed with key.
template <typename Counts>
double CodeMarkerShare(const Counts& counts, std::uint64_t length, std::uint8_t key = 0) {
    if (length == 0) {
        return 0.0;
    }
    std::uint64_t markers = 0;
    for (const std::uint8_t m : kCodeMarkers) {
        markers += counts[static_cast<std::uint8_t>(m ^ key)];
    }
    return static_cast<double>(markers) / static_cast<double>(length);
}

}  // namespace kestrel::stats
