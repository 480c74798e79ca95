/*
 * Times a plain word sum, LiteralByteEntropy and ByteEntropy over the same mixed block, so that
 * their byte rates can be compared directly. Each benchmark fetches the block before its timed
 * loop and reports the block's size through SetBytes.
 */
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_counters.h"
#include "bench_data.h"
#include "core/byte_entropy.h"
#include "core/literal_entropy.h"

namespace kestrel::bench {
namespace {

// One core's sequential read of the block, summing 64-bit words: the ceiling of any one-pass measure.
void BM_ReadBandwidth(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        // Stops before a partial word: 20 bytes would give words at 0 and 8 and leave the last 4
        // out.
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, block.data() + i, sizeof word);
            sum += word;
        }
        // Without a use of sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_ReadBandwidth);

void BM_ByteEntropyNaive(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LiteralByteEntropy(block.data(), static_cast<std::uint32_t>(block.size())));
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_ByteEntropyNaive);

void BM_ByteEntropy(benchmark::State& state) {
    const auto& block = LargeMixedBlock();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ByteEntropy(block.data(), static_cast<std::uint32_t>(block.size())));
    }
    SetBytes(state, block.size());
}
BENCHMARK(BM_ByteEntropy);

}  // namespace
}  // namespace kestrel::bench
