#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

// The longest block the dialog accepts is one byte shorter.
inline constexpr std::uint32_t kMaxBlockLength = 0x3200000;

// The most threads a scan or a map may be asked for; 0 asks for every processor.
inline constexpr unsigned kMaxThreadCount = 1024;

// The dialog's words for a block the source cannot read.
inline constexpr const char* kBlockFailedMessage = "Address or Length out of memory!";

// The dialog's block check, in its order of checks, for a graph or a scan (chunk and step as given, a step of
// 0 already turned into 1). Where the dialog stops silently or with an error box, this gives the line to
// report; absent when the block may be run.
std::optional<std::string> CheckBlockArguments(std::uint32_t length, std::uint32_t chunkSize,
                                               std::uint32_t stepSize);

// The same check for a single measure, which the dialog runs with the chunk equal to the length and step 1:
// so a length of 1 is refused as well.
std::optional<std::string> CheckMeasureArguments(std::uint32_t length);

}  // namespace kestrel
