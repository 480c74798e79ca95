#pragma once

// Tables whose values say what they are, found in the bytes of a high-entropy stretch: CRC and other
// GF(2)-linear tables, tables built on a substitution box, and arrays of 16-, 32- and 64-bit numbers. Each is
// content identified by its values, never by a name (README.md, "Findings").

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/findings.h"
#include "formats/byte_source.h"

namespace kestrel::analysis {

// The tables among bytes that lie at file offset `offset`, in file offsets; they may overlap. Cost: a few
// passes over the bytes.
std::vector<IdentifiedContent> IdentifyTables(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The tables inside the unexpected findings, read again from the source: each finding of at most
// kTableSearchLongest bytes, at most kTableSearchBudget bytes over the file, so that the cost stays a
// fraction of the pass's.
inline constexpr std::uint64_t kTableSearchLongest = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kTableSearchBudget = std::uint64_t{32} << 20;
std::vector<IdentifiedContent> IdentifyTablesInFindings(std::span<const Finding> findings,
                                                        formats::ByteSource& source);

}  // namespace kestrel::analysis
