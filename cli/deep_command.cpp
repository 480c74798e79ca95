#include <ostream>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/text_output.h"
#include "core/program_settings.h"

namespace kestrel {
namespace {

// The scan reports through plain functions without context, so what they fill is file-local, set for the
// length of one scan.
struct DeepCollection {
    DeepResult* result = nullptr;
    std::ostream* textOut = nullptr;  // text mode writes each row as it arrives
    std::int32_t nextNumber = 1;
};
DeepCollection g_collection;

void CollectResult(std::uint32_t address, std::uint32_t length, double entropy) {
    const DeepRow row{address, length, entropy};
    if (g_collection.textOut != nullptr) {
        WriteDeepRow(*g_collection.textOut, g_collection.nextNumber++, row);
    } else {
        g_collection.result->rows.push_back(row);
    }
}

void CollectProgress(std::int32_t percent) {
    g_collection.result->progress.push_back(percent);
}

}  // namespace

int RunDeep(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out, std::ostream& err) {
    DeepResult result;
    if (!request.json) {
        WriteDeepHeader(out, request.address, request.length);
    }
    g_collection = {&result, request.json ? nullptr : &out, 1};
    CurrentProgramSettings().scanThreads = request.threads;
    file.DeepAnalyze(request.address, request.length, request.chunkSize, request.stepSize, request.threshold,
                     CollectResult, CollectProgress);
    g_collection = {};
    result.status = file.status;
    if (request.json) {
        WriteDeepJson(out, result);
    }
    return FinishBlock(result.status, request, err);
}

}  // namespace kestrel
