#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>

#include "bench_counters.h"
#include "bench_data.h"
#include "cli/deep_output.h"
#include "core/scan/deep_scan.h"
#include "sources/binary_entropy_file.h"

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

// 256 offsets of the same megabyte with windows at the narrow table's longest (0x10000), one byte beyond it,
// and further: the cost per window byte is the figure to compare across regimes.
void RunWindows(benchmark::State& state, Shape shape, std::uint32_t chunk) {
    const auto& bytes = ScanData(shape);
    const ByteView view(bytes.data(), bytes.size());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    constexpr std::uint32_t kStep = 0x1000;
    std::size_t windowBytes = 0;
    for (std::size_t offset = 0; offset < length; offset += kStep) {
        windowBytes += std::min<std::size_t>(chunk - 1, bytes.size() - offset);
    }
    for (auto _ : state) {
        DeepScan(view, length, 0, chunk, kStep, 0.0, CountReport, IgnoreProgress);
    }
    SetBytes(state, windowBytes);
    SetItems(state, length / kStep);
}

// A stream that takes every character and keeps none.
class Discard : public std::streambuf {
  protected:
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    int_type overflow(int_type c) override { return c; }
};

// kestrel-cli deep's text output, rows made as it makes them, into a stream that keeps nothing: threshold
// 0.0 prints a row at almost every offset, 9.0 none (and skips the exact measure of each offset's best).
void RunRows(benchmark::State& state, double threshold, unsigned threads) {
    const auto& bytes = ScanData(Shape::kRandom);
    const ByteView view(bytes.data(), bytes.size());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    Discard discard;
    std::ostream out(&discard);
    const EntropyStatus status = kEntropyOk;
    for (auto _ : state) {
        DeepOutput output(out, false, status);
        DeepScan(view, length, 0, 0x100, 1, threshold, nullptr, nullptr,
                 {.threads = threads, .reports = &output});
        output.Finish({});
    }
    SetItems(state, length);
}

// Deep Analyze as the dialog runs it, with the thread count given: the source's entry beside the slot, plain
// callbacks on the calling thread. Chunk 0x1000, step 1, over half a megabyte of the mixed block.
void RunDialogScan(benchmark::State& state, unsigned threads) {
    const auto& block = LargeMixedBlock();
    constexpr std::uint32_t kLength = 0x80000;
    BinaryEntropyFile file(FromBytes{}, std::span(block).subspan(0, kLength + 0x1000));
    for (auto _ : state) {
        file.DeepAnalyze(0, kLength, 0x1000, 1, 7.9, CountReport, IgnoreProgress, {.threads = threads});
    }
    SetItems(state, kLength);
}

struct Registrar {
    Registrar() {
        for (const unsigned threads : {1u, 0u}) {
            benchmark::RegisterBenchmark(("BM_DialogDeepAnalyze/threads:" + std::to_string(threads)).c_str(),
                                         [=](benchmark::State& s) { RunDialogScan(s, threads); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const double threshold : {0.0, 9.0}) {
            for (const unsigned threads : {1u, 0u}) {
                char name[64];
                std::snprintf(name, sizeof name, "BM_DeepAnalyzeRows/threshold:%g/threads:%u", threshold,
                              threads);
                benchmark::RegisterBenchmark(name,
                                             [=](benchmark::State& s) { RunRows(s, threshold, threads); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
        for (Shape shape : {Shape::kRandom, Shape::kText, Shape::kMixed}) {
            for (std::uint32_t chunk : {0x10000u, 0x10001u, 0x20000u, 0x80000u}) {
                char name[64];
                std::snprintf(name, sizeof name, "BM_DeepAnalyzeWindows/%s/0x%X", ShapeName(shape).c_str(),
                              chunk);
                benchmark::RegisterBenchmark(name, [=](benchmark::State& s) {
                    RunWindows(s, shape, chunk);
                })->Unit(benchmark::kMillisecond);
            }
        }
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
