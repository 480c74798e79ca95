#pragma once

#include <string_view>

#include "core/entropy_status.h"

namespace kestrel {

// The names of the sources' statuses, as the JSON output and the Python module's errors give them: "ok",
// "range_error", "open_error", "read_error" or "format_error".
std::string_view StatusName(EntropyStatus status);
// Automatic detection found fewer than four bytes to look at.
inline constexpr std::string_view kTooShortStatus = "too_short";

}  // namespace kestrel
