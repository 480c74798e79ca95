#pragma once

#include <cstdint>
#include <limits>

namespace kestrel {

// The deep scan keeps the highest approximation of each block of this many consecutive window lengths:
// blockMost[i] covers lengths kMaximaBlock * i .. kMaximaBlock * i + kMaximaBlock - 1. The full pass and the
// one-byte move write the blocks, the selection reads them.
inline constexpr std::uint32_t kMaximaBlock = 16;

// The highest approximate(w) for w = first .. first + count - 1, or -infinity for none: the scalar maximum
// that the vector kernels' maxima equal.
template <typename Approximation>
double HighestApproximation(std::uint32_t first, std::uint32_t count, Approximation approximate) {
    double most = -std::numeric_limits<double>::infinity();
    for (std::uint32_t i = 0; i < count; ++i) {
        const double a = approximate(first + i);
        most = a > most ? a : most;
    }
    return most;
}

}  // namespace kestrel
