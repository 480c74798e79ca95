#include "core/byte_counts.h"

#include <cstring>

namespace kestrel {

void CountBytes(std::span<const std::uint8_t> bytes, std::uint32_t (&counts)[256]) {
    // Four tables, so that a run of one byte value does not chain every increment through one counter, and
    // eight bytes per load. Each table counts at most the whole length, which fits 32 bits.
    std::uint32_t t0[256] = {};
    std::uint32_t t1[256] = {};
    std::uint32_t t2[256] = {};
    std::uint32_t t3[256] = {};
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        ++t0[word & 0xFF];
        ++t1[(word >> 8) & 0xFF];
        ++t2[(word >> 16) & 0xFF];
        ++t3[(word >> 24) & 0xFF];
        ++t0[(word >> 32) & 0xFF];
        ++t1[(word >> 40) & 0xFF];
        ++t2[(word >> 48) & 0xFF];
        ++t3[word >> 56];
    }
    for (; i < size; ++i) {
        ++t0[bytes[i]];
    }
    for (int v = 0; v < 256; ++v) {
        counts[v] = t0[v] + t1[v] + t2[v] + t3[v];
    }
}

}  // namespace kestrel
