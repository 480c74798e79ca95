/*
 * Derives bit-level statistics from a block's 256 byte counts, without needing the bytes
 * themselves. One pass over the values adds each count to the positions whose bit is set and,
 * through a table built at compile time, to the four kinds of neighbouring bit pair. Those integer
 * totals then give the per-position balance and the serial test. The length passed in must equal
 * the sum of the counts, since the expected values are scaled from it.
 */
#include "core/stats/bit_statistics.h"

#include <cmath>

#include "core/stats/chi_square.h"

namespace kestrel::stats {
namespace {

// For each byte value, how many of its 7 neighbouring bit pairs (most significant first) are 00, 01, 10, 11.
struct PairTable {
    std::array<std::array<std::uint8_t, 4>, 256> pairs{};
    constexpr PairTable() {
        for (int v = 0; v < 256; ++v) {
            // For example 0x03 gives 00 five times, then 01 and 11, so its row is 5, 1, 0, 1.
            for (int k = 7; k >= 1; --k) {
                ++pairs[static_cast<std::size_t>(v)]
                       [static_cast<std::size_t>((((v >> k) & 1) << 1) | ((v >> (k - 1)) & 1))];
            }
        }
    }
};
constexpr PairTable kPairs;

}  // namespace

BitStatistics BitStatisticsOf(const WideCounts& counts, std::uint64_t length) {
    BitStatistics b;
    if (length == 0) {
        return b;
    }
    std::array<std::uint64_t, 8> ones{};
    std::array<std::uint64_t, 4> pairs{};
    for (std::size_t v = 0; v < 256; ++v) {
        const std::uint64_t c = counts[v];
        // Integer sums: values that do not occur add nothing (most of them, in the many short regions).
        if (c == 0) {
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            ones[k] += (v >> k) & 1 ? c : 0;
        }
        for (std::size_t p = 0; p < 4; ++p) {
            pairs[p] += c * kPairs.pairs[v][p];
        }
    }
    const double n = static_cast<double>(length);
    std::uint64_t allOnes = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        b.ones[k] = static_cast<double>(ones[k]) / n;
        const double z = (static_cast<double>(ones[k]) - n / 2.0) / std::sqrt(n / 4.0);
        b.balanceChiSquare += z * z;
        allOnes += ones[k];
    }
    b.balanceP = ChiSquareUpperTail(b.balanceChiSquare, 8.0);
    const double bits = 8.0 * n;
    const double d1 = static_cast<double>(allOnes) - bits / 2.0;
    // Ones and zeros miss half the bits by the same amount, so one squared deviation counts twice.
    const double psiBits = 2.0 * d1 * d1 / (bits / 2.0);
    const double expectedPairs = 7.0 * n / 4.0;
    double psiPairs = 0.0;
    for (const std::uint64_t p : pairs) {
        const double d = static_cast<double>(p) - expectedPairs;
        psiPairs += d * d / expectedPairs;
    }
    b.serial = psiPairs - 7.0 / 8.0 * psiBits;
    // A negative difference would push the exponential above 1, so it gives probability 1 instead.
    b.serialP = b.serial <= 0.0 ? 1.0 : std::exp(-b.serial / 2.0);
    return b;
}

}  // namespace kestrel::stats
