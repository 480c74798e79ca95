#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/results.h"

namespace kestrel {

// Text output as the dialog and its windows show it: "%d" counters, "%08X" addresses and lengths, "%f"
// entropies, cells separated by tabs (a tab inside a name is escaped, so rows split cleanly).

std::string FormatEntropy(double entropy);
std::string FormatHex32(std::uint32_t value);

// The windows' titles: "<prefix> 0x%08X - 0x%08X" with the address and address + length (32-bit sum).
std::string BlockTitle(const char* prefix, std::uint32_t address, std::uint32_t length);

// The section list: its heading, then one row per section, numbered from 1. A cut name ends in "...".
void WriteSectionsTextHeader(std::ostream& out, std::wstring_view typeName);
void WriteSectionTextRow(std::ostream& out, std::int32_t number, const SectionRow& row);
void WriteCalcText(std::ostream& out, const CalcResult& result);
void WriteDrawText(std::ostream& out, const DrawResult& result);

// The results window's title and column headings; its rows are deep_output.h's.
void WriteDeepHeader(std::ostream& out, std::uint32_t address, std::uint32_t length);

}  // namespace kestrel
