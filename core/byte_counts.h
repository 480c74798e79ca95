#pragma once

#include <cstdint>
#include <span>

namespace kestrel {

// Sets counts[v] to the number of bytes of value v, the 256 counters of ByteEntropy. One pass, its tables
// on the stack; exact for any length below 2^32.
void CountBytes(std::span<const std::uint8_t> bytes, std::uint32_t (&counts)[256]);

// Adds the counts of the bytes to four tables whose sum is the counts, for a caller that counts many short
// pieces into one total and adds the tables once at its end.
struct CountTables {
    std::uint32_t* tables[4];
};
void AddByteCounts(std::span<const std::uint8_t> bytes, CountTables into);

}  // namespace kestrel
