#include "core/stats/random_entropy.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "core/byte_entropy.h"

// Derivation. Let n be the length, c_v the count of byte value v (v = 0..255) and mu = n / 256. Because the
// shares sum to one, H = 8 - D with the deficit
//     D = (1/n) sum_v c_v log2(c_v / mu) = (1/n) sum_v h(c_v),   h(c) = c log2(c / mu) - (c - mu) / ln 2,
// where the added term sums to zero over v (the counts sum to n). h(c) >= 0 and h(c) ~ (c - mu)^2 / (2 mu ln
// 2) near mu, so sums of h stay well conditioned where sums of c log2 c would cancel to a few digits. For
// uniform random bytes (c_0..c_255) is multinomial(n; 1/256 each), so each c_v is Binomial(n, 1/256) and
//     E[D] = (256 / n) E[h(c)].
// The variance needs pairs: Var[sum_v h(c_v)] = 256 Var[h(c_1)] + 256 * 255 Cov[h(c_1), h(c_2)]. Given
// c_1 = a, c_2 is Binomial(n - a, 1/255) (the other 255 values share the rest equally), so
//     E[h(c_1) h(c_2)] = sum_a P(c_1 = a) h(a) G(n - a),   G(m) = E[h(Binomial(m, 1/255))],
// and Var[H] = Var[D] = Var[sum_v h(c_v)] / n^2. Every expectation is a finite sum over the binomial's
// probabilities, which are formed by the ratio of neighbouring terms outward from the mode and normalised;
// terms below 1e-30 of the mode's are left out, which changes no result in its first 14 digits. G varies
// slowly over the range of a (its mean moves by 1/255 of that range), so for wide ranges it is interpolated
// through 16 nodes (barycentric Lagrange form) instead of summed for every a; the tests compare both.

namespace kestrel::stats {
namespace {

constexpr double kNegligible = 1e-30;
// Ranges of the first count up to this many values are summed exactly (about 16 000 terms); wider ones,
// lengths above about ten thousand bytes, through the interpolation.
constexpr std::size_t kExactRange = 128;
constexpr int kNodes = 16;
// Longer blocks take the asymptotic forms, which agree with the exact sums there to a few parts in a million
// (tested), so that the cost of a length never exceeds about a tenth of a millisecond.
constexpr std::uint64_t kLongestExact = 65536;

struct Binomial {
    std::uint64_t first = 0;  // the count of weights[0]
    std::vector<double> weights;
};

Binomial BinomialWeights(std::uint64_t n, double p) {
    const double ratio = p / (1.0 - p);
    const auto mode =
        std::min<std::uint64_t>(n, static_cast<std::uint64_t>(std::floor(static_cast<double>(n + 1) * p)));
    std::vector<double> below;
    double w = 1.0;
    for (std::uint64_t k = mode; k > 0; --k) {
        // P(k - 1) / P(k) = k / (n - k + 1) / ratio
        w *= static_cast<double>(k) / static_cast<double>(n - k + 1) / ratio;
        if (w < kNegligible) {
            break;
        }
        below.push_back(w);
    }
    Binomial result;
    result.first = mode - below.size();
    result.weights.assign(below.rbegin(), below.rend());
    result.weights.push_back(1.0);
    w = 1.0;
    for (std::uint64_t k = mode; k < n; ++k) {
        w *= static_cast<double>(n - k) / static_cast<double>(k + 1) * ratio;
        if (w < kNegligible) {
            break;
        }
        result.weights.push_back(w);
    }
    double sum = 0.0;
    for (double x : result.weights) {
        sum += x;
    }
    for (double& x : result.weights) {
        x /= sum;
    }
    return result;
}

// h(c) in bits, for the deficit's mean share mu.
double Deficit(double c, double mu) {
    if (c == 0.0) {
        return mu * kLog2E;
    }
    // log1p of the exact difference: c / mu itself would round near 1, costing digits for large counts.
    const double d = c - mu;
    return (c * std::log1p(d / mu) - d) * kLog2E;
}

// h(c) for one mu, each count's value formed once: every inner sum of one length walks nearly the same counts
// (about n / 255 and its neighbours), so the sums take these values instead of forming them again. The same
// doubles either way; counts beyond the table are formed directly.
class Deficits {
  public:
    Deficits(std::uint64_t length, double mu)
        : mu_(mu), values_(static_cast<std::size_t>(length / 128 + 256), std::nan("")) {}

    double operator()(std::uint64_t c) {
        if (c >= values_.size()) {
            return Deficit(static_cast<double>(c), mu_);
        }
        double& value = values_[static_cast<std::size_t>(c)];
        if (std::isnan(value)) {
            value = Deficit(static_cast<double>(c), mu_);
        }
        return value;
    }

  private:
    double mu_;
    std::vector<double> values_;
};

// G(m) = E[h(Binomial(m, 1/255))], walking out from the mode as BinomialWeights does but keeping only the
// sums, so that the 17 evaluations per length allocate nothing.
double InnerMean(std::uint64_t m, Deficits& deficit) {
    constexpr double p = 1.0 / 255.0;
    const double ratio = p / (1.0 - p);
    const auto mode =
        std::min<std::uint64_t>(m, static_cast<std::uint64_t>(std::floor(static_cast<double>(m + 1) * p)));
    double weights = 1.0;
    double sum = deficit(mode);
    double w = 1.0;
    for (std::uint64_t k = mode; k > 0; --k) {
        w *= static_cast<double>(k) / static_cast<double>(m - k + 1) / ratio;
        if (w < kNegligible) {
            break;
        }
        weights += w;
        sum += w * deficit(k - 1);
    }
    w = 1.0;
    for (std::uint64_t k = mode; k < m; ++k) {
        w *= static_cast<double>(m - k) / static_cast<double>(k + 1) * ratio;
        if (w < kNegligible) {
            break;
        }
        weights += w;
        sum += w * deficit(k + 1);
    }
    return sum / weights;
}

// G over m in [low, high], through kNodes Chebyshev points rounded to whole counts.
class InterpolatedInnerMean {
  public:
    InterpolatedInnerMean(std::uint64_t low, std::uint64_t high, Deficits& deficit) : low_(low), high_(high) {
        const double centre = 0.5 * static_cast<double>(low + high);
        const double half = 0.5 * static_cast<double>(high - low);
        for (int j = 0; j < kNodes; ++j) {
            const double x = centre + half * std::cos(M_PI * (j + 0.5) / kNodes);
            const auto m = static_cast<std::uint64_t>(std::llround(x));
            nodes_[static_cast<std::size_t>(j)] = Scaled(m);
            values_[static_cast<std::size_t>(j)] = InnerMean(m, deficit);
        }
        for (std::size_t j = 0; j < kNodes; ++j) {
            double product = 1.0;
            for (std::size_t k = 0; k < kNodes; ++k) {
                if (k != j) {
                    product *= nodes_[j] - nodes_[k];
                }
            }
            weights_[j] = 1.0 / product;
        }
    }

    double operator()(std::uint64_t m) const {
        const double x = Scaled(m);
        double numerator = 0.0;
        double denominator = 0.0;
        for (std::size_t j = 0; j < kNodes; ++j) {
            if (x == nodes_[j]) {
                return values_[j];
            }
            const double t = weights_[j] / (x - nodes_[j]);
            numerator += t * values_[j];
            denominator += t;
        }
        return numerator / denominator;
    }

  private:
    // Positions on [-1, 1], so that the weights' products stay in range.
    double Scaled(std::uint64_t m) const {
        return 2.0 * static_cast<double>(m - low_) / static_cast<double>(high_ - low_) - 1.0;
    }

    std::uint64_t low_;
    std::uint64_t high_;
    std::array<double, kNodes> nodes_{};
    std::array<double, kNodes> values_{};
    std::array<double, kNodes> weights_{};
};

}  // namespace

RandomEntropy ComputeRandomEntropy(std::uint64_t length, CovarianceSum method) {
    if (length <= 1) {
        return {};  // one byte or none: always 0.0
    }
    const double n = static_cast<double>(length);
    const double mu = n / 256.0;
    const Binomial first = BinomialWeights(length, 1.0 / 256.0);
    const std::size_t range = first.weights.size();
    const bool interpolate = range > kNodes && (method == CovarianceSum::kInterpolated ||
                                                (method == CovarianceSum::kCheapest && range > kExactRange));
    Deficits deficit(length, mu);
    std::unique_ptr<InterpolatedInnerMean> inner;
    if (interpolate) {
        inner = std::make_unique<InterpolatedInnerMean>(length - (first.first + range - 1),
                                                        length - first.first, deficit);
    }
    double mean = 0.0;
    double square = 0.0;
    double pair = 0.0;
    for (std::size_t i = 0; i < range; ++i) {
        const std::uint64_t a = first.first + i;
        const double w = first.weights[i];
        const double h = deficit(a);
        mean += w * h;
        square += w * h * h;
        pair += w * h * (interpolate ? (*inner)(length - a) : InnerMean(length - a, deficit));
    }
    const double sumVariance = 256.0 * (square - mean * mean) + 256.0 * 255.0 * (pair - mean * mean);
    RandomEntropy result;
    result.mean = 8.0 - 256.0 * mean / n;
    result.sd = std::sqrt(std::max(0.0, sumVariance)) / n;
    return result;
}

RandomEntropy AsymptoticRandomEntropy(std::uint64_t length) {
    // The mean from the expansion of the estimator's bias for k = 256 equal shares, in nats:
    // E[H] = ln k - (k - 1) / (2n) + (1 - k^2) / (12 n^2) + O(n^-3). The deviation from the chi-square limit,
    // sqrt((k - 1) / 2) / n nats, times (1 + 43 / n): the exact sums give 43.1 at 2^16 and 42.9 at 2^20.
    constexpr double k = 256.0;
    const double n = static_cast<double>(length);
    const double deficit = ((k - 1.0) / (2.0 * n) - (1.0 - k * k) / (12.0 * n * n)) * kLog2E;
    const double sd = std::sqrt((k - 1.0) / 2.0) / n * (1.0 + 43.0 / n) * kLog2E;
    return {8.0 - deficit, sd};
}

RandomEntropy RandomEntropyOf(std::uint64_t length) {
    // Beyond the exact range the expansion costs less than a lookup would save.
    if (length > kLongestExact) {
        return AsymptoticRandomEntropy(length);
    }
    // One slot per length, published without a lock: threads that meet an empty slot at once each compute
    // the same value and store the same bits, and a reader takes the value only after its flag.
    struct Slot {
        std::atomic<std::uint64_t> mean{0};
        std::atomic<std::uint64_t> sd{0};
        std::atomic<bool> ready{false};
    };
    static std::array<Slot, kLongestExact + 1> slots;
    Slot& slot = slots[static_cast<std::size_t>(length)];
    if (slot.ready.load(std::memory_order_acquire)) {
        return {std::bit_cast<double>(slot.mean.load(std::memory_order_relaxed)),
                std::bit_cast<double>(slot.sd.load(std::memory_order_relaxed))};
    }
    const RandomEntropy computed = ComputeRandomEntropy(length, CovarianceSum::kCheapest);
    slot.mean.store(std::bit_cast<std::uint64_t>(computed.mean), std::memory_order_relaxed);
    slot.sd.store(std::bit_cast<std::uint64_t>(computed.sd), std::memory_order_relaxed);
    slot.ready.store(true, std::memory_order_release);
    return computed;
}

}  // namespace kestrel::stats
