#include <benchmark/benchmark.h>

#include "bench_counters.h"
#include "bench_data.h"
#include "sources/binary_entropy_file.h"

namespace kestrel::bench {
namespace {

// The dialog's start: load the file as raw bytes and list its one section with its entropy.
void BM_OpenLargeFile(benchmark::State& state) {
    static const BenchFile file("kestrel_bench_large.bin", LargeMixedBlock());
    for (auto _ : state) {
        BinaryEntropyFile source(file.path());
        wchar_t name[32];
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        double entropy = 0.0;
        if (source.status != kEntropyOk || !source.GetSectionInfo(0, name, 32, start, size, entropy)) {
            state.SkipWithError("loading failed");
            break;
        }
        benchmark::DoNotOptimize(entropy);
    }
    SetBytes(state, kLargeBlock);
}
BENCHMARK(BM_OpenLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel::bench
