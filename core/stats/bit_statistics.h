#pragma once

#include <array>
#include <cstdint>

#include "core/wide_counts.h"

namespace kestrel::stats {

// What the bits of a block show, from its 256 byte counts alone. Compressors' output is written bit by bit
// (Huffman and arithmetic codes), and its bits keep traces that the byte counts spread over 255 degrees of
// freedom hide: the balance of each bit position, and how the neighbouring bits inside each byte pair up.
// - ones[k]: the share of bytes whose bit k (0: least significant) is 1; 0.5 for random bytes.
// - balanceChiSquare: sum over the 8 positions of z^2, z = (ones - n/2) / sqrt(n/4); 8 degrees of freedom.
// - serial: the serial test of overlapping bit pairs inside each byte (7 per byte, most significant bit
//   first): psi2(pairs) - 7/8 psi2(bits), each psi2 the chi-square of the counts against equal shares;
//   2 degrees of freedom for random bytes, so its upper tail is exp(-serial / 2).
struct BitStatistics {
    std::array<double, 8> ones{};
    double balanceChiSquare = 0.0;
    double balanceP = 1.0;
    double serial = 0.0;
    double serialP = 1.0;
};

BitStatistics BitStatisticsOf(const WideCounts& counts, std::uint64_t length);

}  // namespace kestrel::stats
