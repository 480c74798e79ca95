// What reading through the host costs: the host source allocates, zero-fills and fills a buffer for every
// operation, where a file source measures the bytes in place.
#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/dov_ovoropy_file.h"
#include "plugin/host/stand_in_database.h"
#include "sources/binary_entropy_file.h"

namespace {

// 52,428,799 bytes, one less than 50 MiB.
constexpr std::uint32_t kBlock = 0x31FFFFF;  // the longest block the dialog accepts

// The fixed seed gives the same bytes on each run, so timings stay comparable. The shift and cast
// keep bits 23 to 30 of the state, because the low bits of such a generator repeat after short
// periods.
std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t seed = 1;
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 23);
    }
    return bytes;
}

// Built on the first call and shared afterwards. Each benchmark makes its calls before the timed
// loop, so generating the bytes is not measured.
const std::vector<std::uint8_t>& BlockBytes() {
    static const std::vector<std::uint8_t> bytes = Bytes(kBlock);
    return bytes;
}

// The database is one per process, so segments left by an earlier benchmark must go first. Call
// this before constructing a DovOvoropyFile, whose constructor takes the segment count.
void OneSegmentDatabase() {
    kestrel::host::ResetDatabase();
    kestrel::host::AddSegment({0, kBlock, ".data", BlockBytes()});
}

void BM_CalcEntropy_Host(benchmark::State& state) {
    OneSegmentDatabase();
    kestrel::DovOvoropyFile source;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.CalcEntropy(0, kBlock));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_CalcEntropy_Host)->Unit(benchmark::kMillisecond);

void BM_CalcEntropy_File(benchmark::State& state) {
    kestrel::BinaryEntropyFile file(kestrel::FromBytes{}, BlockBytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.CalcEntropy(0, kBlock));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_CalcEntropy_File)->Unit(benchmark::kMillisecond);

void BM_DrawGraph_Host(benchmark::State& state) {
    OneSegmentDatabase();
    kestrel::DovOvoropyFile source;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.DrawGraph(0, kBlock, 0x1000, 1));
    }
}
BENCHMARK(BM_DrawGraph_Host)->Unit(benchmark::kMillisecond);

void BM_DrawGraph_File(benchmark::State& state) {
    kestrel::BinaryEntropyFile file(kestrel::FromBytes{}, BlockBytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.DrawGraph(0, kBlock, 0x1000, 1));
    }
}
BENCHMARK(BM_DrawGraph_File)->Unit(benchmark::kMillisecond);

// The dialog's opening: every segment read and measured once.
void BM_SectionList_Host(benchmark::State& state) {
    const auto segments = static_cast<std::uint32_t>(state.range(0));
    // The division rounds down: 4096 segments get 12,799 bytes each, and the block's last 4,095
    // bytes go unused.
    const std::uint32_t size = kBlock / segments;
    kestrel::host::ResetDatabase();
    for (std::uint32_t i = 0; i < segments; ++i) {
        const auto first = BlockBytes().begin() + static_cast<std::ptrdiff_t>(i) * size;
        kestrel::host::AddSegment({i * size, (i + 1) * size, ".seg", {first, first + size}});
    }
    kestrel::DovOvoropyFile source;
    for (auto _ : state) {
        wchar_t name[32];
        std::uint32_t start = 0, length = 0;
        double entropy = 0.0;
        // Index 0 measures every segment and later indices take their values from that listing, so
        // each timed pass repeats one full measurement. The call returns false once i reaches the
        // section count, which ends the loop.
        for (std::int32_t i = 0; source.GetSectionInfo(i, name, 32, start, length, entropy); ++i) {
            benchmark::DoNotOptimize(entropy);
        }
    }
    // Counts size * segments rather than kBlock, since the rounding above can leave a remainder
    // unread.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size * segments);
}
BENCHMARK(BM_SectionList_Host)->Arg(8)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
