#pragma once

#include <cstdint>

#include "core/byte_view.h"

namespace kestrel {

// log2 e, the double nearest to 1 / ln 2.
inline constexpr double kLog2E = 1.4426950408889634;

// Shannon entropy of the bytes in bits per byte, 0.0 to 8.0. Every entropy the system reports comes from
// here.
double ByteEntropy(const std::uint8_t* data, std::uint32_t length);
double ByteEntropy(ByteView bytes);

// The entropy of a block from its 256 byte counts and its length, summed in ascending byte order exactly as
// ByteEntropy sums it. Lets incremental counters produce ByteEntropy's bits.
double EntropyFromCounts(const std::uint32_t (&counts)[256], std::uint32_t length);

}  // namespace kestrel
