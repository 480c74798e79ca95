#include "core/stats/word_tables.h"

#include "core/entropy_term.h"
#include "core/stats/random_entropy.h"
#include "core/stats/thresholds.h"

namespace kestrel::stats {

WordLaneCounts CountWordLanes(std::span<const std::uint8_t> bytes) {
    WordLaneCounts lanes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ++lanes[i % kWordLanes][bytes[i]];
    }
    return lanes;
}

std::optional<WordTable> FindWordTable(const WordLaneCounts& lanes) {
    std::uint64_t length = 0;
    for (const WideCounts& lane : lanes) {
        for (const std::uint64_t count : lane) {
            length += count;
        }
    }
    if (length < kWordTableMinimumLength) {
        return std::nullopt;
    }
    for (const unsigned width : {2u, 4u, 8u}) {
        for (unsigned lane = 0; lane < width; ++lane) {
            WideCounts counts{};
            std::uint64_t n = 0;
            for (unsigned r = lane; r < kWordLanes; r += width) {
                for (std::size_t v = 0; v < counts.size(); ++v) {
                    counts[v] += lanes[r][v];
                    n += lanes[r][v];
                }
            }
            const double entropy = EntropyOfCounts(std::span<const std::uint64_t, 256>(counts), n);
            const double random = RandomEntropyOf(n).mean;
            if (entropy <= random - kWordLaneDeficitBits) {
                return WordTable{width, lane, entropy, random};
            }
        }
    }
    return std::nullopt;
}

}  // namespace kestrel::stats
