#include "core/entropy_file.h"

#include <FreeImage.h>

#include "core/canvas.h"

namespace kestrel {

EntropyFile* g_entropyFile = nullptr;

EntropyFile::EntropyFile() { canvas = AllocateCanvas(); }

EntropyFile::~EntropyFile() {
    UnloadCanvas(canvas);
    canvas = nullptr;
}

void EntropyFile::SetTypeName(const wchar_t* name) {
    int i = 0;
    for (; i < kTypeNameCapacity - 1 && name[i] != L'\0'; ++i) {
        typeName[i] = name[i];
    }
    typeName[i] = L'\0';
}

void EntropyFile::PaintColumn(std::int32_t column, double entropy) {
    if (canvas == nullptr) {
        return;
    }
    const unsigned width = FreeImage_GetWidth(canvas);
    if (column < 0 || static_cast<unsigned>(column) >= width) {
        return;
    }
    const ColumnColour colour = ColourForEntropy(entropy);
    const unsigned bytesPerPixel = FreeImage_GetLine(canvas) / width;
    const unsigned height = FreeImage_GetHeight(canvas);
    // Pixel bytes lie in memory as blue, green, red, alpha.
    for (unsigned y = 0; y < height; ++y) {
        BYTE* pixel = FreeImage_GetScanLine(canvas, static_cast<int>(y)) +
                      static_cast<std::size_t>(column) * bytesPerPixel;
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
        pixel[3] = colour.alpha;
    }
}

double EntropyAtPixel(std::uint32_t x, std::uint32_t y) {
    if (g_entropyFile == nullptr || g_entropyFile->canvas == nullptr) {
        return 0.0;
    }
    RGBQUAD pixel{};
    if (!FreeImage_GetPixelColor(g_entropyFile->canvas, x, y, &pixel)) {
        return 0.0;
    }
    return EntropyFromGreen(pixel.rgbGreen);
}

}  // namespace kestrel
