#include <FreeImage.h>

#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "cli/diagnostic.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "cli/png_output.h"
#include "cli/text_output.h"
#include "core/byte_entropy.h"
#include "core/byte_view.h"
#include "core/canvas.h"
#include "core/graph_render.h"

namespace kestrel {
namespace {

// The count and the exact range of the entropies DrawGraph painted, from the same sampling over the same
// bytes (the canvas holds only their colours). Call after a DrawGraph that succeeded.
void SummariseColumns(BinaryEntropyFile& file, const CliRequest& request, DrawResult& result) {
    const auto block = file.BlockBytes(request.address, request.length);
    if (!block) {
        return;
    }
    ForEachGraphSample(
        request.length, request.chunkSize, request.stepSize, CanvasWidth(file.canvas),
        [&](std::uint32_t, std::uint32_t offset) {
            const double entropy = ByteEntropy(block->Clip(offset, request.chunkSize));
            result.lowest = result.columnsPainted == 0 ? entropy : std::min(result.lowest, entropy);
            result.highest = result.columnsPainted == 0 ? entropy : std::max(result.highest, entropy);
            ++result.columnsPainted;
        });
}

void ReadRowZero(FIBITMAP* canvas, DrawResult& result) {
    if (canvas == nullptr) {
        return;
    }
    const unsigned width = std::min<unsigned>(FreeImage_GetWidth(canvas), kGraphWidth);
    for (unsigned x = 0; x < width; ++x) {
        RGBQUAD pixel{};
        FreeImage_GetPixelColor(canvas, x, 0, &pixel);
        result.columns[x] = {pixel.rgbBlue, pixel.rgbGreen, pixel.rgbRed, pixel.rgbReserved};
    }
}

}  // namespace

int RunDraw(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out, std::ostream& err) {
    DrawResult result;
    result.address = request.address;
    result.length = request.length;
    file.DrawGraph(request.address, request.length, request.chunkSize, request.stepSize);
    result.status = file.status;
    if (result.status == kEntropyOk) {
        SummariseColumns(file, request, result);
    }
    ReadRowZero(file.canvas, result);
    // The image shows the canvas as DrawGraph left it, as the graph window does after a failure too.
    const bool imageFailed = !request.pngPath.empty() && !WriteCanvasPng(file.canvas, request.pngPath);
    if (request.json) {
        WriteDrawJson(out, result);
    } else {
        WriteDrawText(out, result);
    }
    if (imageFailed) {
        WriteDiagnostic(err, request.pngPath + ": cannot write the image");
    }
    return FinishBlock(result.status, request, err, imageFailed);
}

}  // namespace kestrel
