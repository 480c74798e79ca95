/*
 * Maps entropies to colours and manages the FreeImage bitmap they are painted on: allocation,
 * clearing, reading a pixel, PNG encoding and release. The functions that take a canvas accept
 * null and then do nothing or return an empty result. A canvas from AllocateCanvas belongs to the
 * caller until UnloadCanvas. Two process-wide flags, set without locking, hold the first-draw
 * setting and the simulated allocation failure.
 */
#include "core/canvas.h"

#include <cstring>

#include "core/entropy_file.h"
#include "core/freeimage_library.h"

namespace kestrel {
namespace {
bool g_allocationFails = false;
bool g_onFirstDraw = false;
}  // namespace

// The factor is 255 / 8, so 8.0 gives green 255. Red steps up at the band edges: 6.0 gives green
// 191 and red 63, 7.0 gives green 223 and red 111. Below 5.0 red stays 0.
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

// Undoes the scaling but not the truncation, so the result can be up to 8/255, about 0.031, too
// low: 6.0 is stored as 191 and comes back as about 5.992.
double EntropyFromGreen(std::uint8_t green) {
    return static_cast<double>(green) * 8.0 / 255.0;
}

FIBITMAP* AllocateCanvas() {
    const FreeImageLibrary* const library = FreeImage();
    if (g_allocationFails || library == nullptr) {
        return nullptr;
    }
    return library->Allocate(kGraphWidth, kGraphHeight, 32, 0x00FF0000, 0x0000FF00, 0x000000FF);
}

// A canvas exists only where FreeImage made it, so the library is open wherever one is passed in.
void UnloadCanvas(FIBITMAP* canvas) {
    if (canvas != nullptr) {
        FreeImage()->Unload(canvas);
    }
}

void ClearCanvas(FIBITMAP* canvas) {
    if (canvas == nullptr) {
        return;
    }
    const FreeImageLibrary& library = *FreeImage();
    const unsigned width = library.GetWidth(canvas);
    const unsigned height = library.GetHeight(canvas);
    // GetLine is the row's width in bytes without padding; a zero width is kept out of the
    // division.
    const unsigned bytesPerPixel = width == 0 ? 0 : library.GetLine(canvas) / width;
    // Rows of 32-bit pixels need no padding, so this product covers the whole canvas. Starting
    // with std::size_t keeps the multiplication from being done in unsigned.
    std::memset(library.GetBits(canvas), 0, std::size_t{width} * height * bytesPerPixel);
}

std::optional<ColumnColour> CanvasPixel(FIBITMAP* canvas, std::uint32_t x, std::uint32_t y) {
    if (canvas == nullptr) {
        return std::nullopt;
    }
    RGBQUAD pixel{};
    // Fails for coordinates outside the canvas. FreeImage counts rows from the bottom, so y 0 is
    // the lowest row.
    if (!FreeImage()->GetPixelColor(canvas, x, y, &pixel)) {
        return std::nullopt;
    }
    return ColumnColour{pixel.rgbBlue, pixel.rgbGreen, pixel.rgbRed, pixel.rgbReserved};
}

std::optional<std::vector<std::uint8_t>> EncodeCanvasPng(FIBITMAP* canvas) {
    if (canvas == nullptr) {
        return std::nullopt;
    }
    const FreeImageLibrary& library = *FreeImage();
    // The screen shows the canvas as an opaque bottom-up bitmap, which is also FreeImage's own row order, so
    // dropping the alpha channel is the one change needed.
    FIBITMAP* const opaque = library.ConvertTo24Bits(canvas);
    if (opaque == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> png;
    // No buffer is passed, so FreeImage makes a memory stream of its own that grows as the PNG is
    // written.
    FIMEMORY* const memory = library.OpenMemory(nullptr, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    if (memory != nullptr && library.SaveToMemory(FIF_PNG, opaque, memory, PNG_DEFAULT) &&
        library.AcquireMemory(memory, &data, &size) && data != nullptr) {
        // AcquireMemory lends a pointer into the stream, so the bytes must be copied before
        // CloseMemory frees them.
        png.emplace(data, data + size);
    }
    if (memory != nullptr) {
        library.CloseMemory(memory);
    }
    // The 24-bit copy is a separate bitmap and is released whether or not encoding worked; the
    // canvas stays the caller's.
    library.Unload(opaque);
    return png;
}

void SetCanvasOnFirstDraw(bool onFirstDraw) {
    g_onFirstDraw = onFirstDraw;
}

bool CanvasOnFirstDraw() {
    return g_onFirstDraw;
}

// Returns the former setting so that a test can put it back afterwards.
bool SetCanvasAllocationFailsForTesting(bool fails) {
    const bool previous = g_allocationFails;
    g_allocationFails = fails;
    return previous;
}

std::uint32_t CanvasWidth(FIBITMAP* canvas) {
    return canvas == nullptr ? 0 : FreeImage()->GetWidth(canvas);
}

}  // namespace kestrel
