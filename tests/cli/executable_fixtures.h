#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::testing {

using Bytes = std::vector<std::uint8_t>;

// The few header bytes the sources read, and nothing more.

struct PeSectionSpec {
    std::string name;  // up to 8 bytes
    std::uint32_t virtualAddress = 0;
    Bytes data;
    // When set, the header claims this many raw bytes instead of data.size() (to reach past the file's end).
    std::uint32_t claimedRawSize = 0;
};
// A PE32 image: MZ header, "PE\0\0", file header, a 0xE0-byte optional header with imageBase, the section
// table, then each section's data in order.
Bytes BuildPe(std::uint32_t imageBase, const std::vector<PeSectionSpec>& sections);
// The offset of each section's data in BuildPe's output.
std::uint32_t PeDataOffset(const std::vector<PeSectionSpec>& sections, std::size_t index);

struct ElfSectionSpec {
    Bytes name;  // raw name bytes, stored zero-terminated in the name table
    std::uint32_t address = 0;
    Bytes data;
};
// A little-endian ELF32 file: header, each section's data, the name table, then the section headers (the
// null section first, the name table last).
Bytes BuildElf(const std::vector<ElfSectionSpec>& sections);

// Bytes that look random enough for high entropies, the same on every run.
Bytes PseudoRandomBytes(std::size_t count, std::uint32_t seed);

}  // namespace kestrel::testing
