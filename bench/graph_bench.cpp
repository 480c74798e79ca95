#include <benchmark/benchmark.h>

#include "bench_counters.h"
#include "bench_data.h"
#include "core/graph_render.h"
#include "sources/binary_entropy_file.h"

namespace kestrel::bench {
namespace {

// The Draw command over the largest block: 600 chunks of 0x1000 bytes spread over 50 MiB.
void BM_DrawGraph(benchmark::State& state) {
    constexpr std::uint32_t kChunk = 0x1000;
    const auto length = static_cast<std::uint32_t>(kLargeBlock);
    BinaryEntropyFile source(FromBytes{}, LargeMixedBlock());
    std::size_t columns = 0;
    ForEachGraphSample(length, kChunk, 1, kGraphWidth, [&](std::uint32_t, std::uint32_t) { ++columns; });
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.DrawGraph(0, length, kChunk, 1));
    }
    if (source.status != kEntropyOk) {
        state.SkipWithError("DrawGraph failed");
    }
    SetBytes(state, columns * kChunk);
}
BENCHMARK(BM_DrawGraph);

}  // namespace
}  // namespace kestrel::bench
