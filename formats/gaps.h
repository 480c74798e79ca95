#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "formats/file_map.h"
#include "formats/slice_reader.h"

namespace kestrel::formats {

using Span = std::pair<std::uint64_t, std::uint64_t>;  // [first, second)

// The parts of [begin, end) that none of the claimed spans covers, in order.
std::vector<Span> Uncovered(std::vector<Span> claimed, std::uint64_t begin, std::uint64_t end);

// The in-file extent of a region: [offset, offset + size) cut to the file's size.
Span InFile(const Region& region, std::uint64_t fileSize);

// Adds the slice's gaps: the bytes of the slice in the file that no header, table, section, certificate or
// raw region claims (segments contain others and claim nothing). Past the slice's overlay start (PE: the
// end of the last section's raw data; ELF and Mach-O: the end of every region, segments included) they are
// overlay instead. Nothing is added once the region cap was reached: the missing regions would show as gaps.
void AddSliceGaps(SliceReader& in, std::uint64_t fileSize);

}  // namespace kestrel::formats
