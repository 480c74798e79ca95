#include "python/deep_run.h"

#include "core/scan/deep_scan.h"

namespace kestrel::python {
namespace {

// The scan reports through plain functions without context, always on the thread that called it: each
// thread collects into its own run.
thread_local DeepRun* t_run = nullptr;

void CollectResult(std::uint32_t address, std::uint32_t length, double entropy) {
    t_run->results.push_back({address, length, entropy});
}

void CollectProgress(std::int32_t percent) {
    t_run->progress.push_back(percent);
}

}  // namespace

DeepRun RunDeepScan(BinaryEntropyFile& file, std::uint32_t address, std::uint32_t length,
                    std::uint32_t chunkSize, std::uint32_t stepSize, double threshold, unsigned threads,
                    const std::atomic<bool>* cancel) {
    DeepRun run;
    t_run = &run;
    file.DeepAnalyze(address, length, chunkSize, stepSize, threshold, CollectResult, CollectProgress,
                     {.threads = threads, .cancel = cancel});
    t_run = nullptr;
    return run;
}

}  // namespace kestrel::python
