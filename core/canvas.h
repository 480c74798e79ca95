#pragma once

#include <cstdint>

struct FIBITMAP;

namespace kestrel {

// Colour of a column painted for an entropy value.
struct ColumnColour {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t alpha;
};
ColumnColour ColourForEntropy(double entropy);

// The value a pixel's green component reads back as: green * 8.0 / 255.0.
double EntropyFromGreen(std::uint8_t green);

// Allocates the 600 x 100, 32-bit canvas, every byte zero; null when it cannot be allocated.
FIBITMAP* AllocateCanvas();
void UnloadCanvas(FIBITMAP* canvas);
// Sets every pixel byte to zero.
void ClearCanvas(FIBITMAP* canvas);

// Lets tests make the canvas allocation fail. Returns the previous setting.
bool SetCanvasAllocationFailsForTesting(bool fails);

}  // namespace kestrel

namespace kestrel {
// The canvas's width in pixels as the bitmap reports it; 0 for no canvas.
std::uint32_t CanvasWidth(FIBITMAP* canvas);
}  // namespace kestrel
