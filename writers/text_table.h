#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "formats/file_map.h"

namespace kestrel::analysis {
class MapStatistics;
}

namespace kestrel::writers {

// "512 B", "1.5 KiB", "3.2 GiB": sizes as a person reads them.
std::string HumanSize(std::uint64_t bytes);

// One file's map as a table: a line about the file, then a row per region (the file's own regions first,
// then each slice under a line of its own) in aligned columns, then the warnings. With statistics, each row
// adds the region's verdict and its first reason, the file line the file's verdict, and a region cut into
// more than one segment lists them below its row.
void WriteMapText(std::ostream& out, const formats::FileMap& map,
                  const analysis::MapStatistics* statistics = nullptr);

}  // namespace kestrel::writers
