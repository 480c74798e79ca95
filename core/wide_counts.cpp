#include "core/wide_counts.h"

#include <algorithm>

#include "core/byte_counts.h"
#include "core/entropy_term.h"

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
    return EntropyOfCounts(std::span<const std::uint64_t, 256>(counts), length);
}

}  // namespace kestrel
