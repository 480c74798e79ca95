/*
 * Recognises blocks that are arrays of fixed-width numbers from byte counts split by position.
 * Counts go into eight lanes, the search folds these into the lanes of each candidate width and
 * compares each one's entropy with that of random bytes, and the winner is worded as a reason.
 */
#include "core/stats/word_tables.h"

#include "core/entropy_term.h"
#include "core/stats/random_entropy.h"
#include "core/stats/sentences.h"
#include "core/stats/thresholds.h"

namespace kestrel::stats {

WordLaneCounts CountWordLanes(std::span<const std::uint8_t> bytes) {
    WordLaneCounts lanes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ++lanes[i % kWordLanes][bytes[i]];
    }
    return lanes;
}

std::optional<WordTable> FindWordTable(std::span<const WideCounts> lanes) {
    std::uint64_t length = 0;
    for (const WideCounts& lane : lanes) {
        for (const std::uint64_t count : lane) {
            length += count;
        }
    }
    if (length < kWordTableMinimumLength) {
        return std::nullopt;
    }
    // The width whose poorest lane lies furthest below random; a wider one must beat a narrower by a margin,
    // since a 16-bit table's high bytes are poor at widths 4 and 8 too.
    std::optional<WordTable> best;
    for (const unsigned width : {2u, 4u, 8u}) {
        if (lanes.size() % width != 0) {
            continue;
        }
        for (unsigned lane = 0; lane < width; ++lane) {
            WideCounts counts{};
            std::uint64_t n = 0;
            // Sums the lanes that fall on the same offset of a number: with eight lanes, width 2
            // and lane 1 add up lanes 1, 3, 5 and 7.
            for (std::size_t r = lane; r < lanes.size(); r += width) {
                for (std::size_t v = 0; v < counts.size(); ++v) {
                    counts[v] += lanes[r][v];
                    n += lanes[r][v];
                }
            }
            // Taken at the folded lane's own n, not the block's length, because short random
            // samples also average below 8 bits.
            const double entropy = EntropyOfCounts(std::span<const std::uint64_t, 256>(counts), n);
            const double random = RandomEntropyOf(n).mean;
            // The first candidate is held to a fixed deficit, later ones to the deficit already
            // found plus the margin.
            const bool better =
                !best ? entropy <= random - kWordLaneDeficitBits
                      : random - entropy > best->randomEntropy - best->entropy + kWordWiderMarginBits;
            if (better) {
                best = WordTable{width, lane, entropy, random};
            }
        }
    }
    return best;
}

std::string WordTableReason(const WordTable& table) {
    return Say(
        "a table of %u-bit numbers: the bytes at offset %u of each take few values (%.2f bits per byte, "
        "random bytes as many %.2f), as compressed and encrypted bytes never do",
        8 * table.width, table.lane, table.entropy, table.randomEntropy);
}

}  // namespace kestrel::stats
