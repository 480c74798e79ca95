#pragma once

#include <cstdint>

#include "core/byte_view.h"

namespace kestrel {

// Writes the bytes into name, each byte becoming the wide character of the same code, with a terminating
// zero, cut so that text and terminator fit in capacity characters. Writes nothing when capacity < 1.
void CopySectionName(ByteView bytes, wchar_t* name, std::int16_t capacity);

}  // namespace kestrel
