#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "bench_counters.h"
#include "bench_data.h"
#include "core/stats/block_statistics.h"
#include "core/stats/random_entropy.h"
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

// The same region in as many parts as threads (the argument), each part's statistics on a thread of its own,
// merged in order: the same bits as one stream, and the ground for a pass over one file on every core. The
// threads are started per iteration, as a pass over one file would.
void BM_RegionStatisticsMergedParts(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    const auto parts = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<stats::StatisticsAccumulator> accumulators;
        std::vector<std::thread> threads;
        const std::size_t share = block.size() / parts;
        for (std::size_t k = 0; k < parts; ++k) {
            accumulators.emplace_back(k * share);
        }
        for (std::size_t k = 0; k < parts; ++k) {
            const std::size_t end = k + 1 == parts ? block.size() : (k + 1) * share;
            threads.emplace_back([&accumulators, &block, k, share, end] {
                for (std::size_t at = k * share; at < end; at += 65536) {
                    accumulators[k].Add(std::span(block).subspan(at, std::min<std::size_t>(65536, end - at)));
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (std::size_t k = 1; k < parts; ++k) {
            accumulators[0].Merge(accumulators[k]);
        }
        benchmark::DoNotOptimize(accumulators[0].Finish().entropy);
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_RegionStatisticsMergedParts)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

void BM_RegionSegments(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    for (auto _ : state) {
        benchmark::DoNotOptimize(stats::FindSegments(ByteView(block.data(), block.size())).size());
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_RegionSegments);

// The stretches of a streamed region as the map cuts them (windows of the argument, stepping a quarter of
// one), from 64 KiB pieces: the finder alone, and with the region's statistics (AddToRegion), whose
// difference is what the stretches add to the pass.
void BM_StretchSeries(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    const auto window = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        stats::SegmentFinder finder({window, window / 4});
        for (std::size_t at = 0; at < block.size(); at += 65536) {
            finder.Add(std::span(block).subspan(at, std::min<std::size_t>(65536, block.size() - at)));
        }
        benchmark::DoNotOptimize(finder.Finish().size());
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_StretchSeries)->Arg(4096)->Arg(65536);

void BM_RegionStretches(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    const auto window = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        stats::StatisticsAccumulator accumulator;
        stats::SegmentFinder finder({window, window / 4});
        for (std::size_t at = 0; at < block.size(); at += 65536) {
            stats::AddToRegion(accumulator, &finder,
                               std::span(block).subspan(at, std::min<std::size_t>(65536, block.size() - at)));
        }
        benchmark::DoNotOptimize(accumulator.Finish().entropy);
        benchmark::DoNotOptimize(finder.Finish().size());
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_RegionStretches)->Arg(4096)->Arg(65536);

// The expected entropy of random bytes at a length not met before (a map meets a new length for most of its
// regions and stretches): the exact sums, at a short, a middling and the longest exact length.
void BM_RandomEntropyNewLength(benchmark::State& state) {
    const auto length = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(stats::ComputeRandomEntropy(length, stats::CovarianceSum::kCheapest).sd);
    }
}
BENCHMARK(BM_RandomEntropyNewLength)->Arg(64)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel::bench
