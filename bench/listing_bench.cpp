#include <benchmark/benchmark.h>

#include "bench_counters.h"
#include "core/byte_entropy.h"
#include "sources/pe_entropy_file.h"
#include "tests/sources/hostile_tables.h"

namespace kestrel::bench {
namespace {

constexpr std::uint32_t kData = 8 << 20;

// 32767 section headers that all span 8 MiB of noise, and 8000 of distinct ranges that overlap.
const testing::SpanningTable& AllSpan() {
    static const testing::SpanningTable table = testing::HeadersOverNoise(
        true, 32767, kData, [](std::uint16_t) { return 0u; }, [](std::uint16_t) { return kData; });
    return table;
}
const testing::SpanningTable& Distinct() {
    static const testing::SpanningTable table = testing::HeadersOverNoise(
        true, 8000, kData, [](std::uint16_t i) { return i * 97u; },
        [](std::uint16_t i) { return kData - i * 211u; });
    return table;
}

// A source over the file, listed as the dialog lists it.
void List(benchmark::State& state, const testing::SpanningTable& table) {
    for (auto _ : state) {
        PeEntropyFile source(FromBytes{}, table.file);
        wchar_t name[32];
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        double entropy = 0.0;
        for (std::int32_t i = 0; source.GetSectionInfo(i, name, 32, start, size, entropy); ++i) {
            benchmark::DoNotOptimize(entropy);
        }
    }
    SetBytes(state, table.file.size());
}

void BM_ListAllSpanning(benchmark::State& state) {
    List(state, AllSpan());
}
BENCHMARK(BM_ListAllSpanning)->Unit(benchmark::kMillisecond);

void BM_ListDistinctOverlapping(benchmark::State& state) {
    List(state, Distinct());
}
BENCHMARK(BM_ListDistinctOverlapping)->Unit(benchmark::kMillisecond);

// The plain work a listing is measured against: one measure of the same file.
void BM_MeasureSpanningFile(benchmark::State& state) {
    const auto& file = AllSpan().file;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ByteEntropy(file.data(), static_cast<std::uint32_t>(file.size())));
    }
    SetBytes(state, file.size());
}
BENCHMARK(BM_MeasureSpanningFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel::bench
