#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace kestrel {

// EndOfRun past its first 32 bytes: the first position in [end, limit] whose byte differs from value, or
// limit. 128 bytes per comparison with AVX2, 32 without. Requires end <= limit <= bytes.size().
std::uint64_t EndOfLongRun(std::span<const std::uint8_t> bytes, std::uint64_t end, std::uint64_t limit,
                           std::uint8_t value);
// The same without vectors, which EndOfLongRun takes on processors without AVX2.
std::uint64_t EndOfRunInWords(std::span<const std::uint8_t> bytes, std::uint64_t end, std::uint64_t limit,
                              std::uint8_t value);

// The first position in (from, limit] whose byte differs from bytes[from], or limit: where the run of equal
// bytes that starts at from ends. Requires from < limit <= bytes.size().
inline std::uint64_t EndOfRun(std::span<const std::uint8_t> bytes, std::uint64_t from, std::uint64_t limit) {
    const std::uint8_t value = bytes[from];
    const std::uint64_t pattern = std::uint64_t{value} * 0x0101010101010101u;
    std::uint64_t end = from + 1;
    // Most runs end within a few words; longer ones are looked along in larger strides.
    for (int word = 0; word < 4 && limit - end >= 8; ++word) {
        std::uint64_t bytesAt;
        std::memcpy(&bytesAt, bytes.subspan(end, 8).data(), sizeof bytesAt);
        const std::uint64_t differs = bytesAt ^ pattern;
        if (differs != 0) {
            // The lowest differing byte comes first in memory on a little-endian machine, the highest on a
            // big-endian one.
            const int bits = std::endian::native == std::endian::little ? std::countr_zero(differs)
                                                                        : std::countl_zero(differs);
            return end + static_cast<std::uint64_t>(bits / 8);
        }
        end += 8;
    }
    return EndOfLongRun(bytes, end, limit, value);
}

}  // namespace kestrel
