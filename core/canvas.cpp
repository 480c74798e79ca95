#include "core/canvas.h"

#include <FreeImage.h>

#include <cstring>

#include "core/entropy_file.h"

namespace kestrel {
namespace {
bool g_allocationFails = false;
}

ColumnColour ColourForEntropy(double entropy) {
    // Only the low 8 bits of the truncated product are stored.
    const auto green = static_cast<std::uint8_t>(static_cast<std::int64_t>(entropy * 31.875) & 0xFF);
    std::uint8_t red = 0;
    if (entropy >= 7.0) {
        red = static_cast<std::uint8_t>(green / 2);
    } else if (entropy >= 6.0) {
        red = static_cast<std::uint8_t>(green / 3);
    } else if (entropy >= 5.0) {
        red = static_cast<std::uint8_t>(green / 4);
    }
    return {0, green, red, 128};
}

double EntropyFromGreen(std::uint8_t green) {
    return static_cast<double>(green) * 8.0 / 255.0;
}

FIBITMAP* AllocateCanvas() {
    if (g_allocationFails) {
        return nullptr;
    }
    return FreeImage_Allocate(kGraphWidth, kGraphHeight, 32, 0x00FF0000, 0x0000FF00, 0x000000FF);
}

void UnloadCanvas(FIBITMAP* canvas) {
    if (canvas != nullptr) {
        FreeImage_Unload(canvas);
    }
}

void ClearCanvas(FIBITMAP* canvas) {
    if (canvas == nullptr) {
        return;
    }
    const unsigned width = FreeImage_GetWidth(canvas);
    const unsigned height = FreeImage_GetHeight(canvas);
    const unsigned bytesPerPixel = width == 0 ? 0 : FreeImage_GetLine(canvas) / width;
    std::memset(FreeImage_GetBits(canvas), 0, std::size_t{width} * height * bytesPerPixel);
}

bool SetCanvasAllocationFailsForTesting(bool fails) {
    const bool previous = g_allocationFails;
    g_allocationFails = fails;
    return previous;
}

}  // namespace kestrel

namespace kestrel {
std::uint32_t CanvasWidth(FIBITMAP* canvas) {
    return canvas == nullptr ? 0 : FreeImage_GetWidth(canvas);
}
}  // namespace kestrel
