#pragma once

#include <cstdint>

namespace kestrel::report {

// The mean of ByteEntropy over every block of `length` bytes drawn uniformly at random: what random data
// reads at that length, below 8.0 for any block shorter than many times 256 bytes (7.18 at 256 bytes).
double ExpectedRandomEntropy(std::uint32_t length);

}  // namespace kestrel::report
