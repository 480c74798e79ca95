#include "core/stats/sequence_kernels.h"

#include <algorithm>
#include <cstring>

#include "core/avx2_kernel.h"
#include "core/cpu_features.h"

namespace kestrel::stats {
namespace {

#ifdef KESTREL_HAVE_AVX2_KERNEL
// Tiles of up to 255 vectors, so that a byte lane counts at most 255 matches before it is summed; eight
// shifts at a time, so that their counters stay in registers while the tile is read again from cache.
constexpr std::size_t kTileVectors = 255;

__attribute__((target("avx2"))) inline __m256i LoadVector(std::span<const std::uint8_t> bytes,
                                                          std::size_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.subspan(at, 32).data()));
}

__attribute__((target("avx2"))) std::uint64_t SumLanes(__m256i counters) {
    const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
}

// Four tables of counters, as the measure counts, so that neighbouring bytes of one value do not chain their
// increments through one counter.
using CountTables = std::uint32_t[4][256];

inline void CountVector(std::span<const std::uint8_t> bytes, std::size_t at, CountTables& t) {
    for (std::size_t w = 0; w < 32; w += 8) {
        std::uint64_t a;
        std::memcpy(&a, bytes.subspan(at + w, 8).data(), sizeof a);
        ++t[0][a & 0xFF];
        ++t[1][(a >> 8) & 0xFF];
        ++t[2][(a >> 16) & 0xFF];
        ++t[3][(a >> 24) & 0xFF];
        ++t[0][(a >> 32) & 0xFF];
        ++t[1][(a >> 40) & 0xFF];
        ++t[2][(a >> 48) & 0xFF];
        ++t[3][a >> 56];
    }
}

// Vectors inside a run of one value (padding, zero fill) match at every shift: the first pass marks each
// vector whose 32 bytes and the 32 before them are one value, the later passes skip them and count them
// whole. A run is known from the shift-1 comparison the first pass makes anyway.
struct TileRuns {
    std::array<std::uint64_t, 4> whole{};  // bit k: vector k of the tile lies inside a run
    std::size_t count = 0;
    bool previous = false;  // the vector before the current one repeats its predecessor's last byte
};

// The first pass also counts the tile's bytes in the same loop: the counters' loads and stores run beside
// the vector comparisons, so the counting costs hardly anything on top.
template <std::size_t kFirstShift>
__attribute__((target("avx2"))) void TileShifts(std::span<const std::uint8_t> bytes, std::size_t start,
                                                std::size_t vectors,
                                                std::array<std::uint64_t, kCoincidenceShifts>& matches,
                                                CountTables& tables, TileRuns& runs) {
    constexpr bool kFirst = kFirstShift == 1;
    __m256i c[8];
    for (auto& x : c) {
        x = _mm256_setzero_si256();
    }
    for (std::size_t k = 0; k < vectors; ++k) {
        if constexpr (!kFirst) {
            if ((runs.whole[k / 64] >> (k % 64)) & 1) {
                continue;
            }
        }
        const std::size_t at = start + 32 * k;
        const __m256i v = LoadVector(bytes, at);
        if constexpr (kFirst) {
            const __m256i repeats = _mm256_cmpeq_epi8(v, LoadVector(bytes, at - 1));
            const bool run = _mm256_movemask_epi8(repeats) == -1;
            if (run && runs.previous) {
                runs.whole[k / 64] |= std::uint64_t{1} << (k % 64);
                ++runs.count;
            }
            runs.previous = run;
            if (run) {
                // Eight bytes of the one value in each lane.
                for (auto& table : tables) {
                    table[bytes[at]] += 8;
                }
            } else {
                CountVector(bytes, at, tables);
            }
        }
#pragma GCC unroll 8
        for (std::size_t j = 0; j < 8; ++j) {
            const __m256i u = LoadVector(bytes, at - kFirstShift - j);
            c[j] = _mm256_sub_epi8(c[j], _mm256_cmpeq_epi8(v, u));
        }
    }
    for (std::size_t j = 0; j < 8; ++j) {
        matches[kFirstShift + j - 1] += SumLanes(c[j]) + (kFirst ? 0 : 32 * runs.count);
    }
}

// Tables of 32-bit counters take at most this many bytes before they are added to the 64-bit counts.
constexpr std::size_t kTableBytes = std::size_t{1} << 30;

__attribute__((target("avx2"))) void CountBytesAndCoincidencesAvx2(
    std::span<const std::uint8_t> bytes, std::size_t begin, std::array<WideCounts, kLanes>& lanes,
    std::size_t firstLane, std::array<std::uint64_t, kCoincidenceShifts>& matches) {
    const std::size_t whole = (bytes.size() - begin) / 32;
    CountTables tables = {};
    std::size_t tabled = 0;
    TileRuns runs;
    for (std::size_t done = 0; done < whole;) {
        const std::size_t vectors = std::min(kTileVectors, whole - done);
        const std::size_t start = begin + 32 * done;
        runs.whole.fill(0);
        runs.count = 0;
        TileShifts<1>(bytes, start, vectors, matches, tables, runs);
        TileShifts<9>(bytes, start, vectors, matches, tables, runs);
        TileShifts<17>(bytes, start, vectors, matches, tables, runs);
        TileShifts<25>(bytes, start, vectors, matches, tables, runs);
        done += vectors;
        tabled += 32 * vectors;
        if (tabled >= kTableBytes || done == whole) {
            // Table k counted the bytes at offsets k mod 4 from begin, a multiple of 4.
            for (std::size_t k = 0; k < kLanes; ++k) {
                WideCounts& lane = lanes[(firstLane + k) % kLanes];
                for (std::size_t v = 0; v < 256; ++v) {
                    lane[v] += tables[k][v];
                }
            }
            std::memset(tables, 0, sizeof tables);
            tabled = 0;
        }
    }
    for (std::size_t i = begin + 32 * whole; i < bytes.size(); ++i) {
        ++lanes[(firstLane + i) % kLanes][bytes[i]];
    }
    CountCoincidencesPortable(bytes, begin + 32 * whole, matches);
}

// Products of neighbours, sixteen at a time widened to 16 bits; madd sums pairs into 32-bit lanes, which take
// at most 2 * 255 * 255 per step and are moved to 64 bits every 8192 steps.
__attribute__((target("avx2"))) std::uint64_t NeighbourProductsAvx2(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kFlush = 8192;
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (bytes.size() - i >= 17) {
        __m256i sums = _mm256_setzero_si256();
        for (std::size_t k = 0; k < kFlush && bytes.size() - i >= 17; ++k, i += 16) {
            const __m256i a = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.subspan(i, 16).data())));
            const __m256i b = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.subspan(i + 1, 16).data())));
            sums = _mm256_add_epi32(sums, _mm256_madd_epi16(a, b));
        }
        alignas(32) std::uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
        for (const std::uint32_t lane : lanes) {
            total += lane;
        }
    }
    return total + NeighbourProductsPortable(bytes.subspan(i));
}

// Four points per step: the 24 bytes are spread so that each 128-bit lane holds two groups, shuffled into
// the 24-bit big-endian coordinates x, y as 32-bit integers, squared into 64 bits and compared exactly.
__attribute__((target("avx2"))) std::uint64_t MonteCarloInsideAvx2(std::span<const std::uint8_t> bytes,
                                                                   std::size_t quads) {
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);
    const __m256i coordinates = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                                 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    constexpr std::int64_t kRadius = (std::int64_t{1} << 24) - 1;
    const __m256i radiusSquared = _mm256_set1_epi64x(kRadius * kRadius);
    std::uint64_t outside = 0;
    for (std::size_t q = 0; q < quads; ++q) {
        const __m256i raw = LoadVector(bytes, 24 * q);
        const __m256i xy = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(raw, spread), coordinates);
        const __m256i x2 = _mm256_mul_epu32(xy, xy);
        const __m256i y = _mm256_srli_epi64(xy, 32);
        const __m256i sum = _mm256_add_epi64(x2, _mm256_mul_epu32(y, y));
        const int beyond = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(sum, radiusSquared)));
        outside += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(beyond)));
    }
    return 4 * quads - outside;
}

// Sixteen products per step, summed in pairs into 32-bit lanes.
__attribute__((target("avx2"))) std::int64_t WeightedSumAvx2(const NarrowCounts& counts,
                                                             const std::int16_t* weights) {
    __m256i sums = _mm256_setzero_si256();
    for (std::size_t v = 0; v < 256; v += 16) {
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(counts.values + v));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + v));
        sums = _mm256_add_epi32(sums, _mm256_madd_epi16(c, w));
    }
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    std::int64_t total = 0;
    for (const std::int32_t lane : lanes) {
        total += lane;
    }
    return total;
}

// Eight counts per step; the squares in 64-bit lanes, the even and the odd counts apart.
__attribute__((target("avx2"))) SlidCounts SlideWindowAvx2(std::uint32_t (&window)[256],
                                                           const std::uint32_t (&entering)[256],
                                                           const std::uint32_t* leaving) {
    __m256i evenSquares = _mm256_setzero_si256();
    __m256i oddSquares = _mm256_setzero_si256();
    std::uint32_t zeros = 0;
    for (std::size_t v = 0; v < 256; v += 8) {
        __m256i count = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + v)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entering + v)));
        if (leaving != nullptr) {
            count =
                _mm256_sub_epi32(count, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leaving + v)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(window + v), count);
        const int zero =
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(count, _mm256_setzero_si256())));
        zeros += static_cast<std::uint32_t>(__builtin_popcount(static_cast<unsigned>(zero)));
        evenSquares = _mm256_add_epi64(evenSquares, _mm256_mul_epu32(count, count));
        const __m256i odd = _mm256_srli_epi64(count, 32);
        oddSquares = _mm256_add_epi64(oddSquares, _mm256_mul_epu32(odd, odd));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(evenSquares, oddSquares));
    return {256 - zeros, lanes[0] + lanes[1] + lanes[2] + lanes[3]};
}
#endif

}  // namespace

SlidCounts SlideWindowPortable(std::uint32_t (&window)[256], const std::uint32_t (&entering)[256],
                               const std::uint32_t* leaving) {
    SlidCounts slid;
    for (std::size_t v = 0; v < 256; ++v) {
        const std::uint32_t count = window[v] - (leaving != nullptr ? leaving[v] : 0) + entering[v];
        window[v] = count;
        slid.distinct += count != 0;
        slid.squares += std::uint64_t{count} * count;
    }
    return slid;
}

SlidCounts SlideWindow(std::uint32_t (&window)[256], const std::uint32_t (&entering)[256],
                       const std::uint32_t* leaving) {
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (HaveAvx2()) {
        return SlideWindowAvx2(window, entering, leaving);
    }
#endif
    return SlideWindowPortable(window, entering, leaving);
}

bool Narrow(const WideCounts& counts, std::uint64_t total, NarrowCounts& narrow) {
    if (total >= 32768) {
        return false;
    }
    for (std::size_t v = 0; v < 256; ++v) {
        narrow.values[v] = static_cast<std::int16_t>(counts[v]);
    }
    return true;
}

std::int64_t WeightedSumPortable(const NarrowCounts& counts, const std::int16_t* weights) {
    std::int64_t total = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        total += std::int64_t{counts.values[v]} * weights[v];
    }
    return total;
}

std::int64_t WeightedSum(const NarrowCounts& counts, const std::int16_t* weights) {
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (HaveAvx2()) {
        return WeightedSumAvx2(counts, weights);
    }
#endif
    return WeightedSumPortable(counts, weights);
}

void CountCoincidencesPortable(std::span<const std::uint8_t> bytes, std::size_t begin,
                               std::array<std::uint64_t, kCoincidenceShifts>& matches) {
    for (std::size_t i = begin; i < bytes.size(); ++i) {
        for (std::size_t s = 1; s <= kCoincidenceShifts; ++s) {
            matches[s - 1] += bytes[i] == bytes[i - s];
        }
    }
}

void CountBytesAndCoincidences(std::span<const std::uint8_t> bytes, std::size_t begin,
                               std::array<WideCounts, kLanes>& lanes, std::size_t firstLane,
                               std::array<std::uint64_t, kCoincidenceShifts>& matches) {
    if (begin >= bytes.size()) {
        return;
    }
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (HaveAvx2()) {
        CountBytesAndCoincidencesAvx2(bytes, begin, lanes, firstLane, matches);
        return;
    }
#endif
    for (std::size_t i = begin; i < bytes.size(); ++i) {
        ++lanes[(firstLane + i) % kLanes][bytes[i]];
    }
    CountCoincidencesPortable(bytes, begin, matches);
}

std::uint64_t NeighbourProductsPortable(std::span<const std::uint8_t> bytes) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        total += static_cast<std::uint64_t>(bytes[i]) * bytes[i + 1];
    }
    return total;
}

std::uint64_t NeighbourProducts(std::span<const std::uint8_t> bytes) {
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (HaveAvx2()) {
        return NeighbourProductsAvx2(bytes);
    }
#endif
    return NeighbourProductsPortable(bytes);
}

void CountMonteCarloPointsPortable(std::span<const std::uint8_t> bytes, std::uint64_t& points,
                                   std::uint64_t& inside) {
    const std::size_t groups = bytes.size() / 6;
    for (std::size_t g = 0; g < groups; ++g) {
        inside += InsideCircle(bytes.data() + 6 * g);
    }
    points += groups;
}

void CountMonteCarloPoints(std::span<const std::uint8_t> bytes, std::uint64_t& points,
                           std::uint64_t& inside) {
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (HaveAvx2()) {
        // Four groups per 24 bytes, each load reading 32: the last groups go to the portable loop.
        const std::size_t quads = bytes.size() >= 32 ? (bytes.size() - 32) / 24 + 1 : 0;
        inside += MonteCarloInsideAvx2(bytes, quads);
        points += 4 * quads;
        bytes = bytes.subspan(24 * quads);
    }
#endif
    CountMonteCarloPointsPortable(bytes, points, inside);
}

}  // namespace kestrel::stats
