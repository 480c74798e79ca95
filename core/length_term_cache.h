#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

// The terms of ByteEntropy for blocks of one fixed length, each computed once and reused: the graph measures
// up to 600 chunks of the same length, whose counts repeat. Fixed storage, no allocation; it lives on the
// stack of the one operation that uses it.
class LengthTermCache {
  public:
    explicit LengthTermCache(std::uint32_t length);

    // ByteEntropy's value for counts that sum to the cache's length, bit for bit.
    double Entropy(const std::uint32_t (&counts)[256]);

  private:
    // Counts up to the largest chunk the dialog offers are cached; larger ones are computed each time.
    static constexpr std::uint32_t kCachedCounts = 4097;

    // Computes a term, keeping it when its count is cached.
    double ComputeTerm(std::uint32_t count);

    std::uint32_t length_;
    // A positive value marks a term not yet computed: every term is at most 0.
    std::array<double, kCachedCounts> terms_;
};

}  // namespace kestrel
