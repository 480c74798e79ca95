#include "cli/png_output.h"

#include <FreeImage.h>

namespace kestrel {

bool WriteCanvasPng(FIBITMAP* canvas, const std::string& path) {
    if (canvas == nullptr) {
        return false;
    }
    // The screen shows the canvas as an opaque bottom-up bitmap, which is also FreeImage's own row order, so
    // dropping the alpha channel is the one change needed.
    FIBITMAP* opaque = FreeImage_ConvertTo24Bits(canvas);
    if (opaque == nullptr) {
        return false;
    }
    const bool saved = FreeImage_Save(FIF_PNG, opaque, path.c_str(), PNG_DEFAULT) != FALSE;
    FreeImage_Unload(opaque);
    return saved;
}

}  // namespace kestrel
