#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "formats/file_map.h"

namespace kestrel {

// "512 B", "1.5 KiB", "3.2 GiB": sizes as a person reads them.
std::string HumanSize(std::uint64_t bytes);

// One file's map as a table: a line about the file, then a row per region (the file's own regions first,
// then each slice under a line of its own) in aligned columns, then the warnings.
void WriteMapText(std::ostream& out, const formats::FileMap& map);

}  // namespace kestrel
