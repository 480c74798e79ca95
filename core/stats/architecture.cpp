/*
 * Scores how closely a block's byte counts match fixed probability tables, one set per instruction
 * set, and ranks the results. Both FitArchitecture overloads take the same path: the block's own
 * log-likelihood, a correction for its length, one log-likelihood per model, then Rank, which
 * turns these into divergences in bits per byte. The lane overload reads kModel directly and tries
 * four alignments, while the counts overload reads the averaged table that UnigramModel derives
 * from it. The enumerator values of Architecture index the models, the names and the results
 * alike, so their orders must agree.
 */
#include "core/stats/architecture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/stats/model_fit.h"
#include "core/stats/sequence_kernels.h"
#include "core/stats/thresholds.h"

namespace kestrel::stats {
namespace {

// kModel[a][r][v]: log2 of the probability of value v at offset r modulo 4 in architecture a's code, in
// 1/256 bit.
constexpr std::int16_t kModel[kArchitectureCount][kLanes][256] = {
#include "core/stats/architecture_model.inc"
};

// A stored -2048 thus means -8 bits, a probability of 1/256.
constexpr double kUnit = 1.0 / 256.0;

struct Names {
    std::string_view name;
    std::string_view title;
};
// Indexed by the enumerator's value, so the rows must keep the order of Architecture. A missing
// row would still compile and leave empty names at the end.
constexpr Names kNames[kArchitectureCount] = {
    {"x86-64", "x86-64"},
    {"x86", "x86"},
    {"aarch64", "AArch64"},
    {"arm", "ARM"},
    {"thumb", "Thumb"},
    {"riscv64", "RISC-V 64"},
    {"mips", "MIPS (big-endian)"},
    {"mipsel", "MIPS (little-endian)"},
    {"ppc64le", "PowerPC 64 (little-endian)"},
    {"ppc64", "PowerPC 64 (big-endian)"},
    {"s390x", "s390x"},
    {"sparc64", "SPARC 64"},
    {"m68k", "m68k"},
};

// Each model's lanes averaged: the distribution of a block whose alignment and byte order are unknown.
using Unigram = std::array<std::array<double, 256>, kArchitectureCount>;
// Built on the first call and shared afterwards; initialisation of a local static is safe across
// threads.
const Unigram& UnigramModel() {
    static const Unigram model = [] {
        Unigram m{};
        for (int a = 0; a < kArchitectureCount; ++a) {
            for (int v = 0; v < 256; ++v) {
                double p = 0.0;
                for (int r = 0; r < kLanes; ++r) {
                    // Probabilities are averaged, not their logs: lanes at 1/2, 1/4, 1/8 and 1/8
                    // average 1/4, giving -2, whereas the mean of their logs would be -2.25.
                    p += std::exp2(kModel[a][r][v] * kUnit);
                }
                m[static_cast<std::size_t>(a)][static_cast<std::size_t>(v)] = std::log2(p / kLanes);
            }
        }
        return m;
    }();
    return model;
}

// The best and the second best of the per-architecture log-likelihoods (bits, summed over the bytes).
ArchitectureFit Rank(const std::array<double, kArchitectureCount>& likelihood, double self, double bias,
                     std::uint64_t n, bool lanes) {
    std::array<int, kArchitectureCount> order{};
    for (int a = 0; a < kArchitectureCount; ++a) {
        order[static_cast<std::size_t>(a)] = a;
    }
    // Only the first two places are sorted; the rest of order stays unspecified, as does which of
    // two equal likelihoods comes first.
    std::partial_sort(order.begin(), order.begin() + 2, order.end(), [&](int x, int y) {
        return likelihood[static_cast<std::size_t>(x)] > likelihood[static_cast<std::size_t>(y)];
    });
    // Both terms are sums over the block's bytes, so n must not be zero. With self -500,
    // likelihood -650, n 100 and bias 0.1 the result is 1.5 - 0.1 = 1.4. The bias is the same for
    // each architecture, so it never changes the ranking, but it can push a close fit below 0.
    const auto divergence = [&](int a) {
        return (self - likelihood[static_cast<std::size_t>(a)]) / static_cast<double>(n) - bias;
    };
    ArchitectureFit fit;
    fit.architecture = static_cast<Architecture>(order[0]);
    fit.divergence = divergence(order[0]);
    fit.runnerUp = static_cast<Architecture>(order[1]);
    fit.runnerUpDivergence = divergence(order[1]);
    for (int a = 0; a < kArchitectureCount; ++a) {
        fit.divergences[static_cast<std::size_t>(a)] = divergence(a);
    }
    fit.scatter = bias;
    fit.lanes = lanes;
    return fit;
}

}  // namespace

// Adds c * log2(c / n) over the counts, which must sum to n: two values seen twice each give -4.
// distinct is incremented, not set, so the caller has to zero it first.
double SelfInformation(const WideCounts& counts, std::uint64_t n, int& distinct) {
    double sum = 0.0;
    for (const std::uint64_t c : counts) {
        // A zero count would yield 0 times minus infinity, a NaN that spoils the sum.
        if (c != 0) {
            sum += static_cast<double>(c) * std::log2(static_cast<double>(c) / static_cast<double>(n));
            ++distinct;
        }
    }
    return sum;
}

std::optional<CountsSelf> SelfOfCounts(const WideCounts& counts) {
    std::uint64_t n = 0;
    for (const std::uint64_t c : counts) {
        n += c;
    }
    if (n == 0) {
        return std::nullopt;
    }
    int distinct = 0;
    const double self = SelfInformation(counts, n, distinct);
    // With 101 distinct values in 1000 bytes the last field is 100 / (2 * 0.693 * 1000), about
    // 0.072 bits per byte.
    return CountsSelf{n, self, (distinct - 1) / (2.0 * std::numbers::ln2 * static_cast<double>(n))};
}

std::string_view ArchitectureName(Architecture architecture) {
    return kNames[static_cast<std::size_t>(architecture)].name;
}

std::string_view ArchitectureTitle(Architecture architecture) {
    return kNames[static_cast<std::size_t>(architecture)].title;
}

std::optional<ArchitectureFit> FitArchitecture(const LaneCounts& lanes) {
    const std::uint64_t n = lanes.length();
    if (n == 0) {
        return std::nullopt;
    }
    // Each lane's values that occur, listed once: a block with few of them (the many short regions) sums
    // over those alone. The sums are integers, the same whichever way they are added.
    std::array<std::array<std::uint8_t, 256>, kLanes> present;
    std::array<std::size_t, kLanes> presentCount{};
    std::array<std::uint64_t, kLanes> sizes{};
    std::size_t occurring = 0;
    for (std::size_t r = 0; r < kLanes; ++r) {
        for (std::size_t v = 0; v < 256; ++v) {
            // Written unconditionally, but the index moves on only when v occurs, so the next
            // value overwrites an absent one. The index never exceeds v, and only the first
            // presentCount[r] entries are meaningful.
            present[r][presentCount[r]] = static_cast<std::uint8_t>(v);
            presentCount[r] += lanes.lanes()[r][v] != 0;
            sizes[r] += lanes.lanes()[r][v];
        }
        occurring += presentCount[r];
    }
    constexpr std::size_t kSparse = 64;  // of the 1024 lane values, below which listing them pays
    double self = 0.0;
    double bias = 0.0;
    // Short blocks (most regions) take the dense sums below in 16-bit counts, the same integers.
    std::array<NarrowCounts, kLanes> narrow;
    bool narrowed = occurring >= kSparse;
    for (std::size_t r = 0; r < kLanes; ++r) {
        const WideCounts& lane = lanes.lanes()[r];
        if (occurring >= kSparse) {
            // Narrow stands before the && so that it runs for each lane even after a failure. One
            // lane that fails sends all four to the 64-bit loop.
            narrowed = Narrow(lane, sizes[r], narrow[r]) && narrowed;
        }
        if (sizes[r] != 0) {
            // SelfInformation's sum, over the same values in the same order, then added as its sum.
            const auto size = static_cast<double>(sizes[r]);
            double laneSelf = 0.0;
            for (std::size_t i = 0; i < presentCount[r]; ++i) {
                const auto c = static_cast<double>(lane[present[r][i]]);
                laneSelf += c * std::log2(c / size);
            }
            self += laneSelf;
            // Each lane is a distribution of its own and gives up one degree of freedom: lanes
            // with 10, 20, 30 and 40 distinct values add 96 in all.
            bias += static_cast<int>(presentCount[r]) - 1;
        }
    }
    // Dividing by the whole n is right for lanes too: a lane's own correction divides by its size,
    // and its weight in the average is size / n, so the size cancels.
    bias /= 2.0 * std::numbers::ln2 * static_cast<double>(n);
    std::array<double, kArchitectureCount> likelihood{};
    for (int a = 0; a < kArchitectureCount; ++a) {
        double best = -INFINITY;
        // The block may start anywhere within a four-byte word. At turn 1, lane 0 is scored by the
        // model's lane 1 and lane 3 by its lane 0; the best turn counts.
        for (int turn = 0; turn < kLanes; ++turn) {
            std::int64_t sum = 0;
            for (int r = 0; r < kLanes; ++r) {
                const WideCounts& lane = lanes.lanes()[static_cast<std::size_t>(r)];
                const std::int16_t* model = kModel[a][(r + turn) % kLanes];
                if (occurring < kSparse) {
                    const auto& values = present[static_cast<std::size_t>(r)];
                    for (std::size_t i = 0; i < presentCount[static_cast<std::size_t>(r)]; ++i) {
                        sum += static_cast<std::int64_t>(lane[values[i]]) * model[values[i]];
                    }
                    continue;
                }
                if (narrowed) {
                    sum += WeightedSum(narrow[static_cast<std::size_t>(r)], model);
                    continue;
                }
                for (int v = 0; v < 256; ++v) {
                    sum += static_cast<std::int64_t>(lane[static_cast<std::size_t>(v)]) * model[v];
                }
            }
            best = std::max(best, static_cast<double>(sum) * kUnit);
        }
        likelihood[static_cast<std::size_t>(a)] = best;
    }
    return Rank(likelihood, self, bias, n, true);
}

std::optional<ArchitectureFit> FitArchitecture(const WideCounts& counts) {
    const std::optional<CountsSelf> of = SelfOfCounts(counts);
    if (!of) {
        return std::nullopt;
    }
    const Unigram& model = UnigramModel();
    std::array<double, kArchitectureCount> likelihood{};
    // Values that do not occur add -0.0, which leaves every sum as it is: they are passed over.
    std::array<std::uint8_t, 256> present;
    std::size_t occurring = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        present[occurring] = static_cast<std::uint8_t>(v);
        occurring += counts[v] != 0;
    }
    // The averaged logs are doubles, so unlike the lane sums these depend on the order of
    // addition, which is ascending by value.
    for (std::size_t a = 0; a < kArchitectureCount; ++a) {
        double sum = 0.0;
        for (std::size_t i = 0; i < occurring; ++i) {
            sum += static_cast<double>(counts[present[i]]) * model[a][present[i]];
        }
        likelihood[a] = sum;
    }
    return Rank(likelihood, of->self, of->bias, of->n, false);
}

// The scatter shrinks as a block grows, so short blocks are allowed a larger divergence than long
// ones with as many distinct values.
double CodeDivergenceLimit(const ArchitectureFit& fit) {
    return (fit.lanes ? kCodeDivergenceBits : kCodeCountsDivergenceBits) +
           kCodeScatterAllowance * fit.scatter;
}

// The name must match exactly, case included. An empty result means either an unlisted machine or
// a listed one without that byte order, such as "x86-64" with bigEndian set.
std::vector<Architecture> DeclaredArchitectures(std::string_view machine, bool bigEndian) {
    using A = Architecture;
    struct Declared {
        std::string_view machine;
        std::vector<Architecture> little;
        std::vector<Architecture> big;
    };
    static const Declared kDeclared[] = {
        {"x86-64", {A::kX86_64}, {}},
        {"x86", {A::kX86}, {}},
        {"i386", {A::kX86}, {}},
        {"AArch64", {A::kAArch64}, {A::kAArch64}},
        {"ARM64", {A::kAArch64}, {}},
        {"arm64", {A::kAArch64}, {}},
        {"ARM", {A::kArm, A::kThumb}, {A::kArm, A::kThumb}},
        {"ARMNT", {A::kThumb}, {}},
        {"arm", {A::kArm, A::kThumb}, {}},
        {"RISC-V", {A::kRiscV64}, {}},
        {"RISC-V 64", {A::kRiscV64}, {}},
        {"MIPS", {A::kMipsEl}, {A::kMips}},
        {"PowerPC64", {A::kPowerPc64Le}, {A::kPowerPc64}},
        {"ppc64", {}, {A::kPowerPc64}},
        {"S/390", {}, {A::kS390x}},
        {"SPARC V9", {}, {A::kSparc64}},
        {"SPARC", {}, {A::kSparc64}},
        {"m68k", {}, {A::kM68k}},
    };
    for (const Declared& d : kDeclared) {
        if (d.machine == machine) {
            return bigEndian ? d.big : d.little;
        }
    }
    return {};
}

}  // namespace kestrel::stats
