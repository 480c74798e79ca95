#include <ostream>
#include <vector>

#include "cli/commands.h"
#include "cli/deep_output.h"
#include "core/scan/deep_scan.h"

namespace kestrel {
namespace {

// The scan reports its progress through a plain function without context, so what it fills is file-local,
// for the length of one scan.
std::vector<std::int32_t> g_progress;

void CollectProgress(std::int32_t percent) {
    g_progress.push_back(percent);
}

}  // namespace

int RunDeep(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out, std::ostream& err) {
    DeepOutput output(out, request.json, file.status);
    output.Begin(request.address, request.length);
    g_progress.clear();
    file.DeepAnalyze(request.address, request.length, request.chunkSize, request.stepSize, request.threshold,
                     nullptr, request.json ? CollectProgress : nullptr,
                     {.threads = request.threads, .reports = &output});
    const bool written = output.Finish(g_progress);
    g_progress = {};
    return FinishBlock(file.status, request, err, !written);
}

}  // namespace kestrel
