// The per-file costs of small files, which a corpus of many of them pays once per file: the analysis of a
// real small executable, and its JSON record written as text against the dump alone of the same record held
// as the JSON library's tree (the record was built as such a tree, then dumped).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "analysis/analysis.h"
#include "writers/json_record.h"

namespace kestrel::bench {
namespace {

// A small executable every Debian system has: about 140 KiB, some 30 sections.
constexpr const char* kSmallFile = "/usr/bin/ls";

const analysis::FileAnalysis* SmallFileAnalysis(benchmark::State& state) {
    static const analysis::FileAnalysis analysis = analysis::AnalyzeFile(kSmallFile);
    if (analysis.map.status != formats::MapStatus::kOk) {
        state.SkipWithError("no /usr/bin/ls to map");
        return nullptr;
    }
    return &analysis;
}

void BM_SmallFileAnalysis(benchmark::State& state) {
    if (SmallFileAnalysis(state) == nullptr) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::AnalyzeFile(kSmallFile).regions.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallFileAnalysis)->Unit(benchmark::kMicrosecond);

void BM_SmallFileJsonLine(benchmark::State& state) {
    const analysis::FileAnalysis* analysis = SmallFileAnalysis(state);
    if (analysis == nullptr) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(writers::JsonLine(*analysis).size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallFileJsonLine)->Unit(benchmark::kMicrosecond);

// The tree's dump alone, built before the timing: less than the tree cost, which was built per file too.
void BM_SmallFileJsonTreeDump(benchmark::State& state) {
    const analysis::FileAnalysis* analysis = SmallFileAnalysis(state);
    if (analysis == nullptr) {
        return;
    }
    const nlohmann::ordered_json tree = writers::JsonRecord(*analysis);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tree.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallFileJsonTreeDump)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel::bench
