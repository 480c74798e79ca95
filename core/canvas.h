#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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
// The canvas's width in pixels as the bitmap reports it; 0 for no canvas.
std::uint32_t CanvasWidth(FIBITMAP* canvas);

// The pixel (x, y) of the canvas in memory order (blue, green, red, alpha); absent off the canvas or for no
// canvas.
std::optional<ColumnColour> CanvasPixel(FIBITMAP* canvas, std::uint32_t x, std::uint32_t y);

// The canvas as a PNG image the way the graph window shows it: upright, without its alpha channel. Absent
// when there is no canvas or FreeImage cannot encode it.
std::optional<std::vector<std::uint8_t>> EncodeCanvasPng(FIBITMAP* canvas);

// Whether sources allocate their canvas when they are constructed (the default, as the dialog and the plug-in
// need it) or when they first draw. Programs that seldom draw (kestrel-cli, the Python module) choose the
// latter, so that only drawing loads FreeImage. Set it before any source is made.
void SetCanvasOnFirstDraw(bool onFirstDraw);
bool CanvasOnFirstDraw();

// Lets tests make the canvas allocation fail. Returns the previous setting.
bool SetCanvasAllocationFailsForTesting(bool fails);

}  // namespace kestrel
