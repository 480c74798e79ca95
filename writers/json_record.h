#pragma once

#include <nlohmann/json.hpp>

#include "analysis/region_statistics.h"
#include "formats/file_map.h"

namespace kestrel::writers {

// The JSON record of one file's map, the line `kestrel-cli map --json` prints for it. Keys keep the
// documented order; names are UTF-8, each file byte taken as the character of the same code; entropies read
// back as the same double. Other programs extend the record by adding keys to it.
nlohmann::ordered_json MapRecord(const formats::FileMap& map);

// Sets "path": the path as UTF-8, each malformed byte U+FFFD; and, for a path that is not UTF-8, "path_bytes"
// beside it: every byte of the path, lossless, in printable ASCII (EscapedBytes in core/printable_text.h), so
// that two such paths never share a record's spelling and each can be opened again from its record.
void AddPath(nlohmann::ordered_json& record, const std::string& path);

// A region's record, as it stands in the lists of MapRecord.
nlohmann::ordered_json RegionRecord(const formats::Region& region);

// The map's JSON record with the statistics' keys added: the line kestrel-cli map --json prints.
nlohmann::ordered_json Record(const analysis::MappedFile& mapped);

// Adds "verdict", "reasons", "statistics" and "segments" to every region's record of a map's JSON record,
// and "verdict" and "reasons" to the file's, from what the observer gathered while that map was built.
void AddStatistics(nlohmann::ordered_json& record, const formats::FileMap& map,
                   const analysis::MapStatistics& statistics);

// The JSON of one region's results.
void AddRegionStatistics(nlohmann::ordered_json& record, const analysis::RegionStatistics& result);

}  // namespace kestrel::writers
