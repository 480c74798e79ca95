#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/entropy_file.h"
#include "core/entropy_status.h"
#include "frontend/section_rows.h"

namespace kestrel {

// What each command found, before it is printed as text or JSON.

struct CalcResult {
    EntropyStatus status = kEntropyOk;
    double entropy = 0.0;
};

// A canvas pixel's bytes in memory order: blue, green, red, alpha.
using PixelBytes = std::array<std::uint8_t, 4>;

struct DrawResult {
    EntropyStatus status = kEntropyOk;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::uint32_t columnsPainted = 0;
    double lowest = 0.0;  // of the painted columns; meaningful when columnsPainted > 0
    double highest = 0.0;
    std::array<PixelBytes, kGraphWidth> columns{};  // each column's pixel in row 0
};

}  // namespace kestrel
