// Whole-process start-up: kestrel-cli on a tiny file beside /bin/true, the floor of any command a shell loop
// starts once per file. Each iteration spawns the program and waits for it.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_data.h"
#include "run_process.h"

namespace kestrel::bench {
namespace {

void BM_StartTrue(benchmark::State& state) {
    for (auto _ : state) {
        RunToEnd({"/bin/true"}, state);
    }
}
// The work happens in a child process, so the rate follows wall time, not this process's CPU time.
BENCHMARK(BM_StartTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartCliCalc(benchmark::State& state) {
    // Static, so the file is written once however often the library calls this function.
    static const BenchFile file("kestrel_bench_tiny.bin", std::vector<std::uint8_t>(64, 'k'));
    for (auto _ : state) {
        // The length is hexadecimal: 40 is 64 bytes, the whole file.
        RunToEnd({KESTREL_CLI_BINARY, "-b", "calc", file.path(), "0", "40"}, state);
    }
}
BENCHMARK(BM_StartCliCalc)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartCliHelp(benchmark::State& state) {
    for (auto _ : state) {
        RunToEnd({KESTREL_CLI_BINARY, "--help"}, state);
    }
}
BENCHMARK(BM_StartCliHelp)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace kestrel::bench
