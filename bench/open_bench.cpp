#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "bench_counters.h"
#include "bench_data.h"
#include "core/byte_counts.h"
#include "core/byte_entropy.h"
#include "sources/binary_entropy_file.h"

namespace kestrel::bench {
namespace {

// The 50 MiB block as a file, written once and removed at exit.
const BenchFile& LargeFile() {
    static const BenchFile file("kestrel_bench_large.bin", LargeMixedBlock());
    return file;
}

// The dialog's start: load the file as raw bytes and list its one section with its entropy.
void BM_OpenLargeFile(benchmark::State& state) {
    const BenchFile& file = LargeFile();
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

// The floor the load is measured against: the same file streamed through one 1 MiB buffer and counted.
void BM_StreamLargeFile(benchmark::State& state) {
    const BenchFile& file = LargeFile();
    std::vector<std::uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        std::ifstream in(file.path(), std::ios::binary);
        std::uint32_t total[256] = {};
        std::uint32_t length = 0;
        while (in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())) ||
               in.gcount() > 0) {
            const auto got = static_cast<std::size_t>(in.gcount());
            std::uint32_t counts[256];
            CountBytes(std::span(buffer.data(), got), counts);
            for (int v = 0; v < 256; ++v) {
                total[v] += counts[v];
            }
            length += static_cast<std::uint32_t>(got);
        }
        benchmark::DoNotOptimize(EntropyFromCounts(total, length));
    }
    SetBytes(state, kLargeBlock);
}
BENCHMARK(BM_StreamLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel::bench
