#pragma once

#include <cstdint>

#include "formats/slice_reader.h"

namespace kestrel::formats {

// Lists each note of the note section or segment at [offset, offset + size) of the slice as a table region
// named by its owner and type ("GNU NT_GNU_BUILD_ID"). Notes are padded to 8 bytes where the section's or
// segment's alignment is 8, else to 4. The walk stops, with a warning, at a note that passes the end.
void ReadElfNotes(SliceReader& in, std::uint64_t offset, std::uint64_t size, std::uint64_t align,
                  Endian endian);

}  // namespace kestrel::formats
