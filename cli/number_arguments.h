#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "frontend/block_arguments.h"

namespace kestrel {

// A hexadecimal argument: digits with an optional "0x" or "0X" in front, worth at most 32 bits. Anything else
// (signs, spaces, an empty string, a lone "0x") is absent.
std::optional<std::uint32_t> ParseHexArgument(std::string_view text);

// A decimal number read in the C locale whatever the process locale: optional sign, digits with an optional
// '.', optional exponent. Absent unless the whole text is such a number and its value is finite.
std::optional<double> ParseThresholdArgument(std::string_view text);

// A thread count in decimal digits, from 0 (all cores) to kMaxThreadCount.
std::optional<unsigned> ParseThreadCountArgument(std::string_view text);

}  // namespace kestrel
