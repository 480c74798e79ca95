#include "core/wide_counts.h"

#include <algorithm>
#include <cmath>

#include "core/byte_counts.h"
#include "core/byte_entropy.h"

namespace kestrel {
namespace {
// Below this, clearing and summing CountBytes' tables costs more than counting byte by byte.
constexpr std::size_t kTableThreshold = 512;
// CountBytes counts exactly below 2^32 bytes; larger spans are counted a piece at a time.
constexpr std::size_t kPiece = std::size_t{1} << 30;
}  // namespace

void AddCounts(std::span<const std::uint8_t> bytes, WideCounts& counts) {
    if (bytes.size() < kTableThreshold) {
        for (const std::uint8_t byte : bytes) {
            ++counts[byte];
        }
        return;
    }
    while (!bytes.empty()) {
        const std::span<const std::uint8_t> piece = bytes.first(std::min(bytes.size(), kPiece));
        std::uint32_t pieceCounts[256];
        CountBytes(piece, pieceCounts);
        for (int v = 0; v < 256; ++v) {
            counts[static_cast<std::size_t>(v)] += pieceCounts[v];
        }
        bytes = bytes.subspan(piece.size());
    }
}

double EntropyFromWideCounts(const WideCounts& counts, std::uint64_t length) {
    // count != 0 is exactly p > 0.0, as in ByteEntropy.
    const double n = static_cast<double>(length);
    double h = 0.0;
    for (const std::uint64_t count : counts) {
        if (count != 0) {
            const double p = static_cast<double>(count) / n;
            h = h - (std::log(p) * kLog2E) * p;
        }
    }
    return h;
}

}  // namespace kestrel
