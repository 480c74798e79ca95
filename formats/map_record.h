#pragma once

#include <nlohmann/json.hpp>

#include "formats/file_map.h"

namespace kestrel::formats {

// The JSON record of one file's map, the line `kestrel-cli map --json` prints for it. Keys keep the
// documented order; names are UTF-8, each file byte taken as the character of the same code; entropies read
// back as the same double. Other programs extend the record by adding keys to it.
nlohmann::ordered_json MapRecord(const FileMap& map);

// A region's record, as it stands in the lists of MapRecord.
nlohmann::ordered_json RegionRecord(const Region& region);

// Text that should be UTF-8 (a path, a system message) made valid: each byte that does not begin a
// well-formed sequence becomes U+FFFD, so that the record can always be written as JSON.
std::string TextAsUtf8(std::string_view text);

// A name's bytes as UTF-8, each byte the code point of the same value.
std::string NameAsUtf8(std::string_view name);

}  // namespace kestrel::formats
