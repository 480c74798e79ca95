/*
 * Computes the approximate entropies of one offset's long windows while keeping only results per
 * block. Pass extends the window a byte at a time and forms a segment of differences T(w) - S(w);
 * WideBlockMaxima then divides them and reduces each block to its highest value. Each block's
 * first difference is kept as well, and WideWindows::Walk restarts from it, so a walk depends on
 * the latest Pass.
 */
#include "core/scan/internal/wide_windows.h"

#include <algorithm>
#include <limits>

#include "core/avx2_kernel.h"
#include "core/cpu_features.h"
#include "core/scan/internal/block_maxima.h"

namespace kestrel {
namespace {

// Lower than every finite approximation, so the first one compared replaces it.
constexpr double kNone = -std::numeric_limits<double>::infinity();

double LaneMaximum(const std::int64_t* differences, std::uint32_t first, std::uint32_t count,
                   const WideLogTable& table) {
    return HighestApproximation(
        first, count, [&](std::uint32_t w) { return table.Approximate(differences[w - first], w); });
}

#ifdef KESTREL_HAVE_AVX2_KERNEL

// Four int64 in [0, 2^63) as the nearest doubles, as static_cast<double> gives them: the high and low 32 bits
// each become a double exactly, through the mantissas of 2^84 and 2^52, and their sum rounds once.
__attribute__((target("avx2"))) inline __m256d ToDouble(__m256i values) {
    const __m256i high =
        _mm256_or_si256(_mm256_srli_epi64(values, 32), _mm256_castpd_si256(_mm256_set1_pd(0x1p84)));
    const __m256i low = _mm256_blend_epi32(values, _mm256_castpd_si256(_mm256_set1_pd(0x1p52)), 0xAA);
    // Takes off both biases at once, exactly, leaving the low part's 2^52 to cancel in the sum:
    // for 2^32 + 5, upper is 2^32 - 2^52 and low is 2^52 + 5.
    const __m256d upper = _mm256_sub_pd(_mm256_castsi256_pd(high), _mm256_set1_pd(0x1p84 + 0x1p52));
    return _mm256_add_pd(upper, _mm256_castsi256_pd(low));
}

// Whole groups of four lengths; count is a multiple of four.
__attribute__((target("avx2"))) double GroupMaximum(const std::int64_t* differences, std::uint32_t first,
                                                    std::uint32_t count, const WideLogTable& table) {
    const __m256d unit = _mm256_set1_pd(table.Divisor(1));
    __m256d lengths = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(first)), _mm256_setr_pd(0, 1, 2, 3));
    __m256d high = _mm256_set1_pd(kNone);
    for (std::uint32_t i = 0; i < count; i += 4) {
        const __m256d d = ToDouble(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(differences + i)));
        // Lengths and their products with 2^bits are integers below 2^53: exact.
        high = _mm256_max_pd(high, _mm256_div_pd(d, _mm256_mul_pd(lengths, unit)));
        lengths = _mm256_add_pd(lengths, _mm256_set1_pd(4.0));
    }
    return HighestLane(high);
}

#endif

double BlockMaximum(const std::int64_t* differences, std::uint32_t first, std::uint32_t count,
                    const WideLogTable& table) {
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (HaveAvx2()) {
        // A short last block may not fill its groups: of 10 lengths, 8 go through GroupMaximum and
        // 2 through LaneMaximum.
        const std::uint32_t grouped = count / 4 * 4;
        double most = grouped == 0 ? kNone : GroupMaximum(differences, first, grouped, table);
        if (grouped < count) {
            most =
                std::max(most, LaneMaximum(differences + grouped, first + grouped, count - grouped, table));
        }
        return most;
    }
#endif
    return LaneMaximum(differences, first, count, table);
}

}  // namespace

double WideBlockMaxima(const std::int64_t* differences, std::uint32_t first, std::uint32_t count,
                       const WideLogTable& table, double* blockMost) {
    double most = kNone;
    for (std::uint32_t i = 0, block = 0; i < count; i += WideWindows::kBlock, ++block) {
        const std::uint32_t lengths = std::min(WideWindows::kBlock, count - i);
        blockMost[block] = BlockMaximum(differences + i, first + i, lengths, table);
        most = std::max(most, blockMost[block]);
    }
    return most;
}

WideWindows::WideWindows(const WideLogTable& table)
    : table_(table),
      blockMost_(std::size_t{table.maxWindow()} / kBlock + 1),
      blockStart_(std::size_t{table.maxWindow()} / kBlock + 1),
      segment_(kSegment) {}

double WideWindows::Pass(std::span<const std::uint8_t> bytes, std::uint32_t first, std::uint32_t last,
                         std::uint32_t (&counts)[256]) {
    first_ = first;
    last_ = last;
    const std::int64_t* const cLogC = table_.cLogC();
    // Starts as S of the window of first - 1 bytes; counts of any other window would shift every
    // difference of the pass.
    std::int64_t sum = 0;
    for (const std::uint32_t count : counts) {
        sum += cLogC[count];
    }
    double most = kNone;
    for (std::uint32_t start = first; start <= last; start += kSegment) {
        const std::uint32_t end = std::min(last, start + (kSegment - 1));
        std::int64_t* const differences = segment_.data();
        for (std::uint32_t w = start; w <= end; ++w) {
            // Byte w - 1 completes the window of w bytes. Its count is read before it rises, so a
            // value seen twice so far swaps its term T(2) for T(3) in the sum.
            const std::uint32_t count = counts[bytes[w - 1]]++;
            sum += cLogC[count + 1] - cLogC[count];
            differences[w - start] = cLogC[w] - sum;
        }
        // Segments are whole blocks, so each starts on a block edge: the second, at first + 2048,
        // begins with block 8.
        const std::uint32_t block = (start - first) / kBlock;
        // Saved now because the next segment overwrites these differences. A last segment of 300
        // lengths has end - start = 299 and so two block starts, at 0 and 256.
        for (std::uint32_t b = 0; b * kBlock <= end - start; ++b) {
            blockStart_[block + b] = differences[b * kBlock];
        }
        most = std::max(most, WideBlockMaxima(segment_.data(), start, end - start + 1, table_,
                                              blockMost_.data() + block));
    }
    return most;
}

}  // namespace kestrel
