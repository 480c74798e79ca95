#include "core/scan/internal/pass_maxima.h"

#include <algorithm>
#include <limits>

#include "core/avx2_kernel.h"
#include "core/cpu_features.h"

namespace kestrel {
namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();

double LaneMaximum(const std::int64_t* sums, std::uint32_t first, std::uint32_t last,
                   const WindowLogTable& table) {
    return HighestApproximation(first, last - first + 1,
                                [&](std::uint32_t w) { return table.Approximate(sums[w], w); });
}

#ifdef KESTREL_HAVE_AVX2_KERNEL

// A(w) .. A(w + 3). T(w) - S(w) is an integer in [0, 2^52): S(w) is at most T(w), with equality for one
// value, and T(w) < 2^52 for every tabulated length. Such an integer, or'ed into the mantissa of 2^52 and
// less 2^52 in double, converts exactly, as static_cast<double> does.
__attribute__((target("avx2"))) inline __m256d FourApproximations(const std::int64_t* sums, std::uint32_t w,
                                                                  const std::int64_t* cLogC,
                                                                  const double* scales) {
    const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000);
    const __m256i difference =
        _mm256_sub_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cLogC + w)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + w)));
    const __m256d value =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(difference, exponent)), _mm256_set1_pd(0x1p52));
    return _mm256_mul_pd(value, _mm256_loadu_pd(scales + w));
}

// Whole blocks firstBlock..lastBlock.
__attribute__((target("avx2"))) double BlocksAvx2(const std::int64_t* sums, std::uint32_t firstBlock,
                                                  std::uint32_t lastBlock, const WindowLogTable& table,
                                                  double* blockMost) {
    const std::int64_t* const cLogC = table.cLogC();
    const double* const scales = table.scales();
    double most = kNone;
    for (std::uint32_t block = firstBlock; block <= lastBlock; ++block) {
        // The block's four vectors are independent until the last maxima.
        const std::uint32_t w = block * kMaximaBlock;
        const __m256d blockHigh =
            _mm256_max_pd(_mm256_max_pd(FourApproximations(sums, w, cLogC, scales),
                                        FourApproximations(sums, w + 4, cLogC, scales)),
                          _mm256_max_pd(FourApproximations(sums, w + 8, cLogC, scales),
                                        FourApproximations(sums, w + 12, cLogC, scales)));
        blockMost[block] = HighestLane(blockHigh);
        most = std::max(most, blockMost[block]);
    }
    return most;
}

#endif

}  // namespace

double PassBlockMaxima(const std::int64_t* sums, std::uint32_t first, std::uint32_t last,
                       const WindowLogTable& table, double* blockMost) {
    double most = kNone;
    std::uint32_t w = first;
#ifdef KESTREL_HAVE_AVX2_KERNEL
    // The lengths before the first whole block, then the whole blocks, four lengths at a time.
    const std::uint32_t firstWhole = (first + kMaximaBlock - 1) / kMaximaBlock;
    if (HaveAvx2() && last >= firstWhole * kMaximaBlock + (kMaximaBlock - 1)) {
        if (w < firstWhole * kMaximaBlock) {
            most = LaneMaximum(sums, w, firstWhole * kMaximaBlock - 1, table);
            blockMost[w / kMaximaBlock] = most;
        }
        const std::uint32_t lastWhole = (last + 1) / kMaximaBlock - 1;
        most = std::max(most, BlocksAvx2(sums, firstWhole, lastWhole, table, blockMost));
        w = (lastWhole + 1) * kMaximaBlock;
    }
#endif
    while (w <= last) {
        const std::uint32_t blockEnd = std::min(last, w | (kMaximaBlock - 1));
        const double value = LaneMaximum(sums, w, blockEnd, table);
        blockMost[w / kMaximaBlock] = value;
        most = std::max(most, value);
        w = blockEnd + 1;
    }
    return most;
}

}  // namespace kestrel
