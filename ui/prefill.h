#pragma once

#include <cstdint>

#include "ui/platform.h"

namespace kestrel {

// Writes start and length into the Address and Length fields as eight hexadecimal digits, in that order
// (each moving its trackbar as any change of the field does), then calculates exactly as the Calculate
// button does.
void PrefillFromSelection(DialogHandle dialog, std::uint32_t start, std::uint32_t length);

}  // namespace kestrel
