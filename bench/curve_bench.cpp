#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "analysis/curve.h"
#include "bench_counters.h"
#include "bench_data.h"
#include "core/byte_entropy.h"
#include "core/stats/entropy_series.h"

namespace kestrel::bench {
namespace {

constexpr std::uint32_t kWindow = 256;
constexpr std::size_t kPoints = 2048;

const std::vector<std::uint8_t>& Data(Shape shape) {
    static const std::vector<std::uint8_t> random = MakeData(Shape::kRandom, kLargeBlock);
    static const std::vector<std::uint8_t> zeros = MakeData(Shape::kZeros, kLargeBlock);
    return shape == Shape::kMixed ? LargeMixedBlock() : shape == Shape::kZeros ? zeros : random;
}

// The curve as written: ByteEntropy of every window of the block, one after the other, and each of
// kPoints pixels the least, mean and greatest of its share of them.
void BM_CurveLiteral(benchmark::State& state) {
    const auto& block = Data(static_cast<Shape>(state.range(0)));
    const std::size_t windows = block.size() / kWindow;
    for (auto _ : state) {
        std::vector<double> least(kPoints, 8.0);
        std::vector<double> sum(kPoints, 0.0);
        std::vector<double> greatest(kPoints, 0.0);
        for (std::size_t i = 0; i < windows; ++i) {
            const double h = ByteEntropy(block.data() + i * kWindow, kWindow);
            const std::size_t pixel = i * kPoints / windows;
            least[pixel] = std::min(least[pixel], h);
            greatest[pixel] = std::max(greatest[pixel], h);
            sum[pixel] += h;
        }
        benchmark::DoNotOptimize(sum.data());
    }
    state.SetLabel(ShapeName(static_cast<Shape>(state.range(0))));
    SetBytes(state, block.size());
}

// ComputeCurve over the same bytes, read from memory in the pieces it asks for.
void BM_Curve(benchmark::State& state) {
    const auto& block = Data(static_cast<Shape>(state.range(0)));
    for (auto _ : state) {
        std::size_t at = 0;
        const analysis::CurveResult curve =
            analysis::ComputeCurve(block.size(), [&](std::span<std::uint8_t> into) {
                const std::size_t n = std::min(into.size(), block.size() - at);
                std::memcpy(into.data(), block.data() + at, n);
                at += n;
                return n;
            });
        benchmark::DoNotOptimize(curve.curve->points.data());
    }
    state.SetLabel(ShapeName(static_cast<Shape>(state.range(0))));
    SetBytes(state, block.size());
}

// The statistics' streaming series over the same windows (a step of one window), for the choice of series.
void BM_StatsSeries(benchmark::State& state) {
    const auto& block = Data(static_cast<Shape>(state.range(0)));
    struct Sink : stats::SeriesSink {
        void OnWindow(const stats::SeriesWindow& window) override { sum += window.entropy; }
        double sum = 0.0;
    };
    for (auto _ : state) {
        stats::EntropySeries series({kWindow, kWindow});
        Sink sink;
        series.Add(block, sink);
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetLabel(ShapeName(static_cast<Shape>(state.range(0))));
    SetBytes(state, block.size());
}

void Shapes(benchmark::internal::Benchmark* b) {
    for (const Shape shape : {Shape::kMixed, Shape::kRandom, Shape::kZeros}) {
        b->Arg(static_cast<int>(shape));
    }
}
BENCHMARK(BM_CurveLiteral)->Apply(Shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curve)->Apply(Shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsSeries)->Apply(Shapes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel::bench
