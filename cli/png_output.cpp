/*
 * Encodes the canvas in memory first, so a failed encoding returns before anything is written to
 * path.
 */
#include "cli/png_output.h"

#include "cli/whole_file.h"
#include "core/canvas.h"

namespace kestrel {

std::optional<std::string> WriteCanvasPng(FIBITMAP* canvas, const std::string& path) {
    const auto png = EncodeCanvasPng(canvas);
    if (!png) {
        return "the image cannot be encoded";
    }
    return WriteWholeFile(path, *png);
}

}  // namespace kestrel
