#include "core/stats/lz4_statistics.h"

#include <cstdint>

#include "core/stats/model_fit.h"

namespace kestrel::stats {
namespace {

// kModel[k][v]: log2 of the probability of value v in lz4 output of code (k = 0) and of text (k = 1), in
// 1/256 bit.
constexpr std::int16_t kModel[2][256] = {
#include "core/stats/lz4_model.inc"
};

constexpr double kUnit = 1.0 / 256.0;

}  // namespace

std::optional<Lz4Fit> FitLz4(const WideCounts& counts) {
    const std::optional<CountsSelf> of = SelfOfCounts(counts);
    if (!of) {
        return std::nullopt;
    }
    Lz4Fit fit;
    for (int k = 0; k < 2; ++k) {
        std::int64_t sum = 0;
        for (std::size_t v = 0; v < 256; ++v) {
            sum += static_cast<std::int64_t>(counts[v]) * kModel[k][v];
        }
        const double divergence =
            (of->self - static_cast<double>(sum) * kUnit) / static_cast<double>(of->n) - of->bias;
        if (k == 0 || divergence < fit.divergence) {
            fit.divergence = divergence;
            fit.ofText = k == 1;
        }
    }
    return fit;
}

}  // namespace kestrel::stats
