#include "core/byte_counts.h"

#include <cstring>

namespace kestrel {
namespace {
constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
}

void AddByteCounts(std::span<const std::uint8_t> bytes, CountTables into) {
    // Four tables, so that neighbouring bytes of one value do not chain their increments through one counter,
    // and eight bytes per load. Sixteen bytes of one value (padding, zero fill) are counted at once.
    std::uint32_t* const t0 = into.tables[0];
    std::uint32_t* const t1 = into.tables[1];
    std::uint32_t* const t2 = into.tables[2];
    std::uint32_t* const t3 = into.tables[3];
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (; size - i >= 16; i += 16) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, bytes.data() + i, sizeof a);
        std::memcpy(&b, bytes.data() + i + 8, sizeof b);
        if (a == b && a == (a & 0xFF) * kEveryByte) {
            t0[a & 0xFF] += 16;
            continue;
        }
        ++t0[a & 0xFF];
        ++t1[(a >> 8) & 0xFF];
        ++t2[(a >> 16) & 0xFF];
        ++t3[(a >> 24) & 0xFF];
        ++t0[(a >> 32) & 0xFF];
        ++t1[(a >> 40) & 0xFF];
        ++t2[(a >> 48) & 0xFF];
        ++t3[a >> 56];
        ++t0[b & 0xFF];
        ++t1[(b >> 8) & 0xFF];
        ++t2[(b >> 16) & 0xFF];
        ++t3[(b >> 24) & 0xFF];
        ++t0[(b >> 32) & 0xFF];
        ++t1[(b >> 40) & 0xFF];
        ++t2[(b >> 48) & 0xFF];
        ++t3[b >> 56];
    }
    for (; i < size; ++i) {
        ++t0[bytes[i]];
    }
}

void CountBytes(std::span<const std::uint8_t> bytes, std::uint32_t (&counts)[256]) {
    // Each table counts at most the whole length, which fits 32 bits.
    std::uint32_t t0[256] = {};
    std::uint32_t t1[256] = {};
    std::uint32_t t2[256] = {};
    std::uint32_t t3[256] = {};
    AddByteCounts(bytes, {{t0, t1, t2, t3}});
    for (int v = 0; v < 256; ++v) {
        counts[v] = t0[v] + t1[v] + t2[v] + t3[v];
    }
}

}  // namespace kestrel
