#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace kestrel {

// The first position in (from, limit] whose byte differs from bytes[from], or limit: where the run of equal
// bytes that starts at from ends. Eight to 32 bytes per comparison. Requires from < limit <= bytes.size().
inline std::uint64_t EndOfRun(std::span<const std::uint8_t> bytes, std::uint64_t from, std::uint64_t limit) {
    const std::uint8_t value = bytes[from];
    const std::uint64_t pattern = std::uint64_t{value} * 0x0101010101010101u;
    std::uint64_t end = from + 1;
    // 32 bytes per step while they all match, then the word that differs.
    while (limit - end >= 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes.subspan(end, sizeof words).data(), sizeof words);
        if (((words[0] ^ pattern) | (words[1] ^ pattern) | (words[2] ^ pattern) | (words[3] ^ pattern)) !=
            0) {
            break;
        }
        end += 32;
    }
    while (limit - end >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.subspan(end, 8).data(), sizeof word);
        const std::uint64_t differs = word ^ pattern;
        if (differs != 0) {
            // The lowest differing byte comes first in memory on a little-endian machine, the highest on a
            // big-endian one.
            const int bits = std::endian::native == std::endian::little ? std::countr_zero(differs)
                                                                        : std::countl_zero(differs);
            return end + static_cast<std::uint64_t>(bits / 8);
        }
        end += 8;
    }
    while (end < limit && bytes[end] == value) {
        ++end;
    }
    return end;
}

}  // namespace kestrel
