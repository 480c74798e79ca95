#pragma once

// Compressed streams that decode to their own end, with the checks their format carries, inside the bytes of
// a high-entropy stretch: the zlib resources a program builds in (Qt's, GLib's), its gzip-compressed manual.
// A stream cut short (a payload written over a section) is not one.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/findings.h"

namespace kestrel::analysis {

// Each stream is decoded at most until `decodedBudget` runs out, which it is charged with; a stream found is
// skipped over before looking on.
std::vector<IdentifiedContent> CompleteStreams(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                               std::uint64_t& decodedBudget);

}  // namespace kestrel::analysis
