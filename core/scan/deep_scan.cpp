#include "core/scan/deep_scan.h"

#include <optional>

#include "core/scan/internal/allowed_processors.h"
#include "core/scan/internal/parallel_deep_scan.h"
#include "core/scan/internal/run_skipper.h"
#include "core/scan/internal/scan_batches.h"
#include "core/scan/internal/scan_steps.h"
#include "core/scan/internal/window_scanner.h"

namespace kestrel {
namespace {

// Below this much estimated work (about 4 ms on one core) waking the workers costs more than they save.
constexpr std::uint64_t kThreadedWork = std::uint64_t{1} << 22;

}  // namespace

unsigned DeepScanThreadCount(unsigned threads) {
    if (threads != 0) {
        return threads;
    }
    // Asked once: the system call costs more than a whole scan of a block that is one run.
    static const unsigned allowed = AllowedProcessors();
    return allowed;
}

// The work at each offset is WindowScanner's; the design note (README.md) explains why the fast scan is
// exact.
void DeepScan(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
              std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
              DeepProgressCallback onProgress, const DeepScanOptions& options) {
    if (length == 0 || stepSize == 0) {
        return;
    }
    ProgressTracker progress(length, onProgress);
    const ReportDelivery reports(address, onResult, options.reports, options.cancel);
    const std::uint64_t offsets = (std::uint64_t{length} - 1) / stepSize + 1;
    if (!reports.wanted()) {
        // Nothing to report: only the progress remains.
        progress.ScannedRange(0, (offsets - 1) * stepSize, stepSize);
        return;
    }
    RunSkipper skipper(view, chunkSize, stepSize);
    const unsigned threads = DeepScanThreadCount(options.threads);
    if (threads > 1) {
        // The estimate leaves its last run in the skipper: a block that is one run is not looked along twice.
        const std::uint64_t work = EstimateScanWork(skipper, offsets);
        if (work >= kThreadedWork) {
            ParallelDeepScan(view, length, chunkSize, stepSize, threshold, reports, onProgress, threads,
                             work);
            return;
        }
    }
    // Built at the first offset that is scanned: a block that is one run needs neither.
    std::optional<ScanTables> tables;
    std::optional<WindowScanner> scanner;
    skipper.Visit(
        0, offsets,
        [&](std::uint64_t index, std::uint64_t count) {
            progress.ScannedRange(index * stepSize, (index + count - 1) * stepSize, stepSize);
        },
        [&](std::uint64_t index) {
            if (reports.Cancelled()) {
                return false;
            }
            const std::uint64_t offset = index * stepSize;
            if (!scanner) {
                tables.emplace(view, chunkSize);
                scanner.emplace(view, chunkSize, stepSize, threshold, *tables);
            }
            const ScanHit hit = scanner->Scan(offset);
            if (hit.length != 0 && !reports.Deliver(offset, hit.length, hit.entropy)) {
                return false;
            }
            progress.Scanned(offset);
            return true;
        });
}

}  // namespace kestrel
