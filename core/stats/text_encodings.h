#pragma once

#include <optional>
#include <string>

#include "core/stats/block_statistics.h"
#include "core/stats/lane_counts.h"

namespace kestrel::stats {

// What UTF-16 of one byte order would make of a stream's bytes, from its lanes: the high byte of each code
// unit at the odd offsets (little-endian) or the even ones (big-endian).
Utf16Shares Utf16SharesOf(const LaneCounts& lanes, bool bigEndian);

// The deciding sentence when the block is text in some encoding (ASCII, UTF-8 of any script, UTF-16 of
// either byte order), naming the encoding; none for anything else, and none for blocks with NUL bytes
// (string tables, message catalogues and database pages are mostly printable too).
std::optional<std::string> TextReason(const BlockStatistics& statistics);

}  // namespace kestrel::stats
