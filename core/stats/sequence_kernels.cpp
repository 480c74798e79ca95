#include "core/stats/sequence_kernels.h"

#include <algorithm>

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

template <std::size_t kFirstShift>
__attribute__((target("avx2"))) void TileShifts(std::span<const std::uint8_t> bytes, std::size_t start,
                                                std::size_t vectors,
                                                std::array<std::uint64_t, kCoincidenceShifts>& matches) {
    __m256i c[8];
    for (auto& x : c) {
        x = _mm256_setzero_si256();
    }
    for (std::size_t k = 0; k < vectors; ++k) {
        const std::size_t at = start + 32 * k;
        const __m256i v = LoadVector(bytes, at);
        for (std::size_t j = 0; j < 8; ++j) {
            const __m256i u = LoadVector(bytes, at - kFirstShift - j);
            c[j] = _mm256_sub_epi8(c[j], _mm256_cmpeq_epi8(v, u));
        }
    }
    for (std::size_t j = 0; j < 8; ++j) {
        matches[kFirstShift + j - 1] += SumLanes(c[j]);
    }
}

__attribute__((target("avx2"))) void CountCoincidencesAvx2(
    std::span<const std::uint8_t> bytes, std::size_t begin,
    std::array<std::uint64_t, kCoincidenceShifts>& matches) {
    const std::size_t whole = (bytes.size() - begin) / 32;
    for (std::size_t done = 0; done < whole;) {
        const std::size_t vectors = std::min(kTileVectors, whole - done);
        const std::size_t start = begin + 32 * done;
        TileShifts<1>(bytes, start, vectors, matches);
        TileShifts<9>(bytes, start, vectors, matches);
        TileShifts<17>(bytes, start, vectors, matches);
        TileShifts<25>(bytes, start, vectors, matches);
        done += vectors;
    }
    CountCoincidencesPortable(bytes, begin + 32 * whole, matches);
}
#endif

}  // namespace

void CountCoincidencesPortable(std::span<const std::uint8_t> bytes, std::size_t begin,
                               std::array<std::uint64_t, kCoincidenceShifts>& matches) {
    for (std::size_t i = begin; i < bytes.size(); ++i) {
        for (std::size_t s = 1; s <= kCoincidenceShifts; ++s) {
            matches[s - 1] += bytes[i] == bytes[i - s];
        }
    }
}

void CountCoincidences(std::span<const std::uint8_t> bytes, std::size_t begin,
                       std::array<std::uint64_t, kCoincidenceShifts>& matches) {
    if (begin >= bytes.size()) {
        return;
    }
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (HaveAvx2()) {
        CountCoincidencesAvx2(bytes, begin, matches);
        return;
    }
#endif
    CountCoincidencesPortable(bytes, begin, matches);
}

std::uint64_t NeighbourProducts(std::span<const std::uint8_t> bytes) {
    // 32-bit partial sums over stretches short enough not to wrap (255 * 255 * 65536 < 2^32), which the
    // compiler keeps in vector lanes.
    constexpr std::size_t kStretch = 65536;
    std::uint64_t total = 0;
    for (std::size_t start = 0; start + 1 < bytes.size(); start += kStretch) {
        const std::size_t end = std::min(bytes.size() - 1, start + kStretch);
        std::uint32_t sum = 0;
        for (std::size_t i = start; i < end; ++i) {
            sum += static_cast<std::uint32_t>(bytes[i]) * bytes[i + 1];
        }
        total += sum;
    }
    return total;
}

void CountMonteCarloPoints(std::span<const std::uint8_t> bytes, std::uint64_t& points,
                           std::uint64_t& inside) {
    const std::size_t groups = bytes.size() / 6;
    std::uint64_t in = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        in += InsideCircle(bytes.data() + 6 * g);
    }
    points += groups;
    inside += in;
}

}  // namespace kestrel::stats
