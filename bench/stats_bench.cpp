#include <benchmark/benchmark.h>

#include "bench_counters.h"
#include "bench_data.h"
#include "core/stats/block_statistics.h"
#include "core/stats/segments.h"
#include "core/stats/verdict.h"

namespace kestrel::bench {
namespace {

// A region's statistics against the measure alone (BM_ByteEntropy, measure_bench.cpp) on the same 50 MiB
// mixed block: the statistics add the order-dependent passes (coincidences at 32 shifts, serial products,
// Monte Carlo groups) to the counting.

void BM_RegionStatistics(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    for (auto _ : state) {
        const stats::BlockStatistics s = stats::StatisticsOf(ByteView(block.data(), block.size()));
        benchmark::DoNotOptimize(stats::Judge(s).verdict);
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_RegionStatistics);

// The same region streamed in 64 KiB pieces, as the region map reads a file.
void BM_RegionStatisticsInPieces(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    for (auto _ : state) {
        stats::StatisticsAccumulator accumulator;
        for (std::size_t at = 0; at < block.size(); at += 65536) {
            accumulator.Add(std::span(block).subspan(at, std::min<std::size_t>(65536, block.size() - at)));
        }
        benchmark::DoNotOptimize(accumulator.Finish().entropy);
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_RegionStatisticsInPieces);

void BM_RegionSegments(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    for (auto _ : state) {
        benchmark::DoNotOptimize(stats::FindSegments(ByteView(block.data(), block.size())).size());
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_RegionSegments);

}  // namespace
}  // namespace kestrel::bench
