#pragma once

#include <iosfwd>
#include <nlohmann/json_fwd.hpp>

namespace kestrel {

// A comparison (report::DiffRecords) for a terminal: a line for each file, the counts, then a line for each
// region that changed or that only one file has.
void WriteDiffText(std::ostream& out, const nlohmann::json& diff);

}  // namespace kestrel
