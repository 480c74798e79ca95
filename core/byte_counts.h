#pragma once

#include <cstdint>
#include <span>

namespace kestrel {

// Sets counts[v] to the number of bytes of value v, the 256 counters of ByteEntropy. One pass, its tables
// on the stack; exact for any length below 2^32.
void CountBytes(std::span<const std::uint8_t> bytes, std::uint32_t (&counts)[256]);

}  // namespace kestrel
