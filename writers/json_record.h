#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analysis/analysis.h"

namespace kestrel::writers {

// The JSON record of one file's analysis, the line `kestrel-cli map --json` prints for it: the map, with
// each region's and the file's verdict, reasons, statistics and stretches (as "segments"). Keys keep the
// documented order; names are UTF-8, each file byte taken as the character of the same code; entropies read
// back as the same double. New keys are added in json_record.cpp, after those that stand today.
nlohmann::ordered_json JsonRecord(const analysis::FileAnalysis& analysis);

// The record as one line of text, without its newline; text that is not UTF-8 becomes U+FFFD.
std::string JsonLine(const analysis::FileAnalysis& analysis);

// Sets "path": the path as UTF-8, each malformed byte U+FFFD; and, for a path that is not UTF-8, "path_bytes"
// beside it: every byte of the path, lossless, in printable ASCII (EscapedBytes in core/printable_text.h), so
// that two such paths never share a record's spelling and each can be opened again from its record.
void AddPath(nlohmann::ordered_json& record, const std::string& path);

// A region's (or a block's) result as it stands in its record: "verdict", "reasons", "statistics" and
// "segments" (null when it was not cut).
void AddResult(nlohmann::ordered_json& record, const analysis::RegionResult& result);

// The analysis a record holds, as far as the writers use it (JsonRecord of it gives the record's known
// keys back): so that stored records and Python's reach every writer. Keys a record lacks keep their
// defaults; a record without statistics gives regions without results. Throws std::invalid_argument for a
// name it does not know and nlohmann::json's errors for a field of the wrong type.
analysis::FileAnalysis FromJsonRecord(const nlohmann::json& record);

}  // namespace kestrel::writers
