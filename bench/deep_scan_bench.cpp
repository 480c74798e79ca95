#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench_counters.h"
#include "bench_data.h"
#include "core/scan/deep_scan.h"

namespace kestrel::bench {
namespace {

constexpr std::size_t kScanBytes = 1 << 20;
// The reference scans this many evenly spread slices of the same megabyte.
constexpr std::size_t kReferenceSlices = 16;

std::uint64_t g_reports = 0;
void CountReport(std::uint32_t, std::uint32_t, double) {
    ++g_reports;
}
void IgnoreProgress(std::int32_t) {}

const std::vector<std::uint8_t>& ScanData(Shape shape) {
    static std::map<Shape, std::vector<std::uint8_t>> data;
    auto& bytes = data[shape];
    if (bytes.empty()) {
        bytes = MakeData(shape, kScanBytes);
    }
    return bytes;
}

// Threshold 0.0, passed to the scan routine directly: every offset with a window above 0.0 reports.
void RunScan(benchmark::State& state, Shape shape, std::uint32_t chunk, std::uint32_t step,
             unsigned threads) {
    const auto& bytes = ScanData(shape);
    const ByteView view(bytes.data(), bytes.size());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (auto _ : state) {
        DeepScan(view, length, 0, chunk, step, 0.0, CountReport, IgnoreProgress, {.threads = threads});
    }
    SetItems(state, (length - 1) / step + 1);
}

void RunReference(benchmark::State& state, Shape shape, std::uint32_t chunk, std::uint32_t step) {
    const auto& bytes = ScanData(shape);
    // Enough offsets per slice for a stable figure, few enough that the reference ends in a fraction of a
    // second.
    const std::uint32_t offsetsPerSlice = chunk <= 256 ? 32 : 2;
    for (auto _ : state) {
        for (std::size_t slice = 0; slice < kReferenceSlices; ++slice) {
            const std::size_t start = slice * (bytes.size() / kReferenceSlices);
            const ByteView view(bytes.data() + start, bytes.size() - start);
            DeepScanReference(view, offsetsPerSlice * step, 0, chunk, step, 0.0, CountReport, IgnoreProgress);
        }
    }
    SetItems(state, kReferenceSlices * offsetsPerSlice);
}

struct Registrar {
    Registrar() {
        for (Shape shape : {Shape::kRandom, Shape::kZeros, Shape::kText, Shape::kMixed}) {
            for (std::uint32_t chunk : {256u, 4096u}) {
                for (std::uint32_t step : {1u, 16u}) {
                    const std::string suffix =
                        "/" + ShapeName(shape) + "/" + std::to_string(chunk) + "/" + std::to_string(step);
                    benchmark::RegisterBenchmark(
                        ("BM_DeepAnalyzeReference" + suffix).c_str(),
                        [=](benchmark::State& s) { RunReference(s, shape, chunk, step); });
                    benchmark::RegisterBenchmark(
                        ("BM_DeepAnalyze" + suffix).c_str(),
                        [=](benchmark::State& s) { RunScan(s, shape, chunk, step, 1); })
                        ->Unit(benchmark::kMillisecond);
                    benchmark::RegisterBenchmark(
                        ("BM_DeepAnalyzeThreads" + suffix).c_str(),
                        [=](benchmark::State& s) { RunScan(s, shape, chunk, step, 0); })
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
        }
    }
};
const Registrar g_registrar;

}  // namespace
}  // namespace kestrel::bench
