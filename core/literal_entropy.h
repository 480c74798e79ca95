#pragma once

#include <cstdint>

namespace kestrel {

// The measure exactly as its definition writes it: one table of 256 counters, then for v = 0..255 in
// ascending order p = c / n and, when p > 0.0, H = H - (ln p * log2 e) * p, dividing for every counter.
// Slow on purpose: the yardstick that the reference scan and the benchmarks measure the fast paths against.
double LiteralEntropyFromCounts(const std::uint32_t (&counts)[256], std::uint32_t length);
double LiteralByteEntropy(const std::uint8_t* data, std::uint32_t length);

}  // namespace kestrel
