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
    const unsigned width = std::min<unsigned>(CanvasWidth(canvas), kGraphWidth);
    for (unsigned x = 0; x < width; ++x) {
        if (const auto pixel = CanvasPixel(canvas, x, 0)) {
            result.columns[x] = {pixel->blue, pixel->green, pixel->red, pixel->alpha};
        }
    }
}

}  // namespace

int RunDraw(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out, std::ostream& err) {
    // The canvas is allocated on the first draw; without one there is nothing to show.
    if (file.EnsureCanvas() == nullptr) {
        err << "kestrel-cli: no canvas to draw on: FreeImage cannot be loaded or cannot allocate it\n";
        return kExitFailed;
    }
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
    std::optional<std::string> imageFailure;
    if (!request.pngPath.empty()) {
        imageFailure = WriteCanvasPng(file.canvas, request.pngPath);
    }
    const bool imageFailed = imageFailure.has_value();
    if (request.json) {
        WriteDrawJson(out, result);
    } else {
        WriteDrawText(out, result);
    }
    if (imageFailed) {
        WriteDiagnostic(err, request.pngPath + ": cannot write the image: " + *imageFailure);
    }
    return FinishBlock(result.status, request, err, imageFailed);
}

}  // namespace kestrel
