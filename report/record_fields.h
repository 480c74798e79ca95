#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrel::report {

// Fields of a record read as optional: a record may lack verdicts, or come from a file that failed, and a
// field of the wrong type counts as absent.
std::string TextField(const nlohmann::json& object, const char* key);
std::optional<std::uint64_t> CountField(const nlohmann::json& object, const char* key);
std::optional<double> RealField(const nlohmann::json& object, const char* key);
// The array under key, or an empty one.
const nlohmann::json& ArrayField(const nlohmann::json& object, const char* key);

}  // namespace kestrel::report
