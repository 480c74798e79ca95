#include "core/entropy_file.h"

#include <FreeImage.h>

#include "core/canvas.h"
#include "core/column_painter.h"

namespace kestrel {

EntropyFile* g_entropyFile = nullptr;

EntropyFile::EntropyFile() {
    canvas = AllocateCanvas();
}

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
    ColumnPainter(*this).Paint(column, entropy);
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
