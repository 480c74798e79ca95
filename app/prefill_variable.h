#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// The environment variable that starts kestrel's dialog on one block, as the plug-in's dialog starts on the
// host's selection. Its value is "ADDRESS,LENGTH", two hexadecimal numbers of at most eight digits (an "0x"
// before either is allowed): the dialog writes them into Address and Length and calculates. Unset or empty,
// the dialog starts as it always does.
inline constexpr const char* kPrefillVariable = "KESTREL_PREFILL";

struct PrefillBlock {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

// The block a value names; none when the value is not of the form above.
std::optional<PrefillBlock> ParsePrefill(std::string_view value);

// The value naming block, "%08X,%08X".
std::string FormatPrefill(PrefillBlock block);

// Makes the next run of the dialog start on block.
void UsePrefill(PrefillBlock block);

}  // namespace kestrel
