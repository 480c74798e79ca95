#pragma once

// Tables whose values say what they are, found in the bytes of a high-entropy stretch: CRC and other
// GF(2)-linear tables, tables built on a substitution box, and arrays of 16-, 32- and 64-bit numbers. Each is
// content identified by its values, never by a name (README.md, "Findings").

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/findings.h"
#include "formats/byte_source.h"

namespace kestrel::analysis {

// The tables among bytes that lie at file offset `offset`, in file offsets; they may overlap. Cost: a few
// passes over the bytes.
std::vector<IdentifiedContent> IdentifyTables(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The tables and the complete compressed streams (stream_content.h) inside the unexpected findings, read
// again from the source: each finding of at most kTableSearchLongest bytes, at most kTableSearchBudget bytes
// over the file and kStreamSearchDecoded bytes decoded, so that the cost stays a fraction of the pass's.
inline constexpr std::uint64_t kTableSearchLongest = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kTableSearchBudget = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kStreamSearchDecoded = std::uint64_t{64} << 20;
// The bytes either side of each finding searched with it.
inline constexpr std::uint64_t kContentMargin = 16;
// Streams are not looked for in an executable's gaps and overlay (nor what is embedded there): a stream there
// is what packers and droppers leave, as identified_content.h holds.
std::vector<IdentifiedContent> IdentifyTablesInFindings(const FileAnalysis& analysis,
                                                        formats::ByteSource& source);

}  // namespace kestrel::analysis
