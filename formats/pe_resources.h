#pragma once

#include <cstdint>

#include "formats/pe_sections.h"
#include "formats/slice_reader.h"

namespace kestrel::formats {

// Where a PE image's resource directory is (data directory 2).
using ResourceDirectory = PeDirectory;

// Adds a region of kind resource for every resource of the tree, named "TYPE/NAME/LANGUAGE" (types by their
// Windows names: "ICON", "MANIFEST", "VERSION", ...; names and languages by number, or a name's UTF-16 text
// as Latin-1 where it fits), at the file offset of its data. Bounded: at most kMaxResources entries are
// walked, whatever the directories claim, and a directory reached twice is not walked again.
void AddResources(SliceReader& in, const ResourceDirectory& directory);

inline constexpr std::uint64_t kMaxResources = 65536;

}  // namespace kestrel::formats
