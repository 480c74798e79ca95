#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kestrel {

// The 256 byte counts of a block of any length (files of 4 GiB and more included), as a pass over a file
// keeps them.
using WideCounts = std::array<std::uint64_t, 256>;

// Adds the bytes' counts to counts.
void AddCounts(std::span<const std::uint8_t> bytes, WideCounts& counts);

// ByteEntropy's value from 64-bit counts: every term is formed and subtracted in ascending byte order exactly
// as ByteEntropy forms it, so for blocks below 4 GiB the bits are ByteEntropy's.
double EntropyFromWideCounts(const WideCounts& counts, std::uint64_t length);

}  // namespace kestrel
