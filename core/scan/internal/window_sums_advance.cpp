// The one-byte move of SlidingWindowSums: one subtraction per window length, four lengths per AVX2 operation.

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "core/scan/internal/window_sums.h"

#include "core/avx2_kernel.h"
#include "core/scan/internal/block_maxima.h"

namespace kestrel {
namespace {

// The vector kernel compares a block's bytes with one 16-byte load.
static_assert(kMaximaBlock == 16);
constexpr double kNone = -std::numeric_limits<double>::infinity();

// Lengths first..last one at a time: the ends of the range, and every length where there is no vector code.
double AdvanceLanes(std::span<const std::uint8_t> bytes, double* sums, std::uint32_t first,
                    std::uint32_t last, std::uint32_t updated, std::uint32_t& seen,
                    const WindowLogTable& table) {
    const std::uint8_t leaving = bytes[0];
    const double* const increments = table.incrementsAsDouble();
    double most = kNone;
    for (std::uint32_t w = first; w <= last; ++w) {
        if (w <= updated) {
            seen += bytes[w] == leaving ? 1 : 0;
            sums[w] -= increments[seen];
        }
        const double a = table.Approximate(sums[w], w);
        most = a > most ? a : most;
    }
    return most;
}

#ifdef KESTREL_HAVE_AVX2_KERNEL

// For four lengths whose bytes match the leaving one where nibble has bits, how many matches each length has
// seen beyond those before the four: lane j takes doubles (2i, 2i+1) of the eight dwords for i matches.
// Four matches lie past the four doubles loaded, so that lane takes its value from a blend instead.
struct NibbleTables {
    alignas(32) std::int32_t permute[16][8];
    alignas(32) std::int64_t fourth[16][4];
};
constexpr NibbleTables MakeNibbleTables() {
    NibbleTables tables{};
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        unsigned matches = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            matches += (nibble >> lane) & 1u;
            const auto index = static_cast<std::int32_t>(std::min(matches, 3u));
            tables.permute[nibble][2 * lane] = 2 * index;
            tables.permute[nibble][2 * lane + 1] = 2 * index + 1;
            tables.fourth[nibble][lane] = matches == 4 ? -1 : 0;
        }
    }
    return tables;
}
constexpr NibbleTables kNibbles = MakeNibbleTables();

// Blocks 1..last of lengths, each 16 lengths whose sums all take the subtraction.
__attribute__((target("avx2,popcnt"))) double AdvanceBlocksAvx2(std::span<const std::uint8_t> bytes,
                                                                double* sums, std::uint32_t lastBlock,
                                                                std::uint32_t& seen,
                                                                const WindowLogTable& table,
                                                                double* blockMost) {
    const double* const increments = table.incrementsAsDouble();
    const double* const cLogC = table.cLogCAsDouble();
    const double* const scales = table.scales();
    const __m128i leaving = _mm_set1_epi8(static_cast<char>(bytes[0]));
    double most = kNone;
    for (std::uint32_t block = 1; block <= lastBlock; ++block) {
        const std::uint32_t w0 = block * kMaximaBlock;
        const __m128i block16 =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.subspan(w0, kMaximaBlock).data()));
        const auto matches = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block16, leaving)));
        __m256d blockHigh = _mm256_set1_pd(kNone);
        for (unsigned group = 0; group < 4; ++group) {
            const unsigned nibble = (matches >> (4 * group)) & 15u;
            // The four increments from the matches seen so far; lanes pick theirs by their own matches.
            const __m256d next = _mm256_loadu_pd(increments + seen);
            const __m256i picks =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.permute[nibble]));
            const __m256d picked = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(next), picks));
            const __m256d fourth = _mm256_castsi256_pd(
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.fourth[nibble])));
            const __m256d taken =
                _mm256_blendv_pd(picked, _mm256_broadcast_sd(increments + seen + 4), fourth);
            seen += static_cast<std::uint32_t>(std::popcount(nibble));
            double* const lane = sums + w0 + 4 * group;
            const __m256d sum = _mm256_sub_pd(_mm256_loadu_pd(lane), taken);
            _mm256_storeu_pd(lane, sum);
            const std::uint32_t w = w0 + 4 * group;
            const __m256d a =
                _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(cLogC + w), sum), _mm256_loadu_pd(scales + w));
            blockHigh = _mm256_max_pd(blockHigh, a);
        }
        blockMost[block] = HighestLane(blockHigh);
        most = std::max(most, blockMost[block]);
    }
    return most;
}

#endif

}  // namespace

double AdvanceWindowSums(std::span<const std::uint8_t> bytes, double* sums, std::uint32_t updated,
                         std::uint32_t longest, const WindowLogTable& table, double* blockMost) {
    std::uint32_t seen = 0;
    double most = kNone;
    std::uint32_t w = 1;
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (updated >= 2 * kMaximaBlock - 1) {
        blockMost[0] = AdvanceLanes(bytes, sums, 1, kMaximaBlock - 1, updated, seen, table);
        const std::uint32_t lastBlock = (updated - (kMaximaBlock - 1)) / kMaximaBlock;
        most = std::max(blockMost[0], AdvanceBlocksAvx2(bytes, sums, lastBlock, seen, table, blockMost));
        w = (lastBlock + 1) * kMaximaBlock;
    }
#endif
    while (w <= longest) {
        const std::uint32_t last = std::min(longest, w | (kMaximaBlock - 1));
        const double value = AdvanceLanes(bytes, sums, w, last, updated, seen, table);
        blockMost[w / kMaximaBlock] = value;
        most = std::max(most, value);
        w = last + 1;
    }
    return most;
}

}  // namespace kestrel
