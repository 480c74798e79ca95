#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "analysis/analysis.h"

namespace kestrel::writers {

// "512 B", "1.5 KiB", "3.2 GiB": sizes as a person reads them.
std::string HumanSize(std::uint64_t bytes);

// One file's analysis as a table: a line about the file with its verdict, then a row per region (the
// file's own regions first, then each slice under a line of its own) in aligned columns with the region's
// verdict and first reason, a row per stretch under a region cut into more than one, then the warnings.
void WriteTextTable(std::ostream& out, const analysis::FileAnalysis& analysis);

}  // namespace kestrel::writers
