// How close the scan's approximate entropy A comes to ByteEntropy's value H. The scan keeps every window
// whose A lies within 2E of the highest A, which is sound only while |A - H| stays below the bound E; the
// design note proves |A - H| < E / 8 for every length the table serves. This test measures it on the count
// shapes that push the error furthest, so that a smaller E or a coarser table fails here and not in some rare
// file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/byte_entropy.h"
#include "core/scan/internal/wide_log_table.h"
#include "core/scan/internal/window_log_table.h"

namespace kestrel {
namespace {

using Counts = std::vector<std::uint32_t>;

// T(c) less c log2 c in units of 2^-bits, in extended precision: how the tables round each count.
long double RoundingError(std::uint32_t count, int bits) {
    const long double c = count;
    const long double exact = count < 2 ? 0.0L : std::ldexp(c * std::log2(c), bits);
    return static_cast<long double>(FixedPointCLogC(count, bits)) - exact;
}

// The count whose rounding error per byte is the highest (sign +1) or the lowest (sign -1): windows made of
// it carry the most rounding per byte, all in one direction.
std::uint32_t WorstRoundedCount(int bits, int sign) {
    std::uint32_t worst = 3;
    long double most = 0.0L;
    for (std::uint32_t c = 3; c <= 64; ++c) {
        const long double perByte = sign * RoundingError(c, bits) / c;
        if (perByte > most) {
            most = perByte;
            worst = c;
        }
    }
    return worst;
}

// Up to 255 values of count c, and the rest in one more value.
Counts Repeated(std::uint32_t length, std::uint32_t c) {
    Counts counts(std::min<std::uint32_t>(length / c, 255), c);
    const std::uint32_t rest = length - static_cast<std::uint32_t>(counts.size()) * c;
    if (rest != 0) {
        counts.push_back(rest);
    }
    return counts;
}

std::vector<Counts> Shapes(std::uint32_t length, std::uint32_t worstUp, std::uint32_t worstDown) {
    std::vector<Counts> shapes;
    // Near-uniform over as many values as fit.
    const std::uint32_t values = std::min<std::uint32_t>(length, 256);
    Counts uniform(values, length / values);
    for (std::uint32_t v = 0; v < length % values; ++v) {
        ++uniform[v];
    }
    shapes.push_back(uniform);
    // One dominant value, with one other or with as many singletons as fit.
    shapes.push_back({length - 1, 1});
    Counts dominant(values, 1);
    dominant[0] = length - (values - 1);
    shapes.push_back(dominant);
    // Two values, as even as they go.
    shapes.push_back({length - length / 2, length / 2});
    // The table's worst roundings, both ways.
    shapes.push_back(Repeated(length, worstUp));
    shapes.push_back(Repeated(length, worstDown));
    return shapes;
}

double Error(const WindowLogTable& table, const Counts& shape, std::uint32_t length) {
    std::uint32_t counts[256] = {};
    std::int64_t sum = 0;
    for (std::size_t v = 0; v < shape.size(); ++v) {
        counts[v] = shape[v];
        sum += table.CLogC(shape[v]);
    }
    return std::fabs(table.Approximate(sum, length) - EntropyFromCounts(counts, length));
}

// Calls visit(counts) for every way of writing length as a sum of counts, largest first.
template <typename Visit>
void EveryPartition(std::uint32_t length, std::uint32_t largest, Counts& counts, Visit& visit) {
    if (length == 0) {
        visit(counts);
        return;
    }
    for (std::uint32_t c = std::min(length, largest); c >= 1; --c) {
        counts.push_back(c);
        EveryPartition(length - c, c, counts, visit);
        counts.pop_back();
    }
}

TEST(ApproximationMargin, EveryShortWindowStaysWithinAnEighthOfTheBound) {
    // Short windows carry the most rounding per byte: every multiset of counts they can hold.
    const WindowLogTable table(64);
    double worst = 0.0;
    for (std::uint32_t length = 2; length <= 36; ++length) {
        Counts counts;
        auto visit = [&](const Counts& shape) { worst = std::max(worst, Error(table, shape, length)); };
        EveryPartition(length, length, counts, visit);
    }
    EXPECT_LT(worst, WindowLogTable::kErrorBound / 8) << "|A - H| reached 2^" << std::log2(worst);
}

TEST(ApproximationMargin, EveryLengthStaysWithinAnEighthOfTheBound) {
    const WindowLogTable table(WindowLogTable::kMaxWindow);
    const std::uint32_t up = WorstRoundedCount(WindowLogTable::kFractionBits, 1);
    const std::uint32_t down = WorstRoundedCount(WindowLogTable::kFractionBits, -1);
    double worst = 0.0;
    std::uint32_t worstLength = 0;
    for (std::uint32_t length = 2; length <= table.maxWindow(); ++length) {
        for (const Counts& shape : Shapes(length, up, down)) {
            const double error = Error(table, shape, length);
            if (error > worst) {
                worst = error;
                worstLength = length;
            }
        }
    }
    EXPECT_LT(worst, WindowLogTable::kErrorBound / 8)
        << "|A - H| reached 2^" << std::log2(worst) << " at length " << worstLength;
    // The shapes must come near the proven error, or the bound above would not be tested.
    EXPECT_GT(worst, WindowLogTable::kErrorBound / 8 / 1024);
}

// Windows of 65536 bytes and more, which the wide table serves, from its shortest lengths (where the rounding
// weighs most) to the longest its fraction bits allow, with 32 bits and with the fewest any window takes.
TEST(ApproximationMargin, WideLengthsStayWithinAnEighthOfTheBound) {
    constexpr std::uint32_t kFirst = 65536;
    // Every window of a block the dialog accepts takes 32 bits.
    EXPECT_EQ(WideLogTable::FractionBitsFor(0x31FFFFF), 32);
    for (const std::uint32_t longest : {0x4000000u, std::numeric_limits<std::uint32_t>::max()}) {
        const int bits = WideLogTable::FractionBitsFor(longest);
        // Only the divisor is taken from the table; every T comes from the formula its entries hold.
        const WideLogTable table(kFirst, bits);
        const std::uint32_t up = WorstRoundedCount(bits, 1);
        const std::uint32_t down = WorstRoundedCount(bits, -1);
        std::vector<std::uint32_t> lengths;
        for (std::uint32_t w = kFirst; w < kFirst + 4096; ++w) {
            lengths.push_back(w);
        }
        for (double w = kFirst + 4096; w < longest; w *= 1.05) {
            lengths.push_back(static_cast<std::uint32_t>(w));
        }
        lengths.push_back(longest);
        double worst = 0.0;
        for (const std::uint32_t length : lengths) {
            for (const Counts& shape : Shapes(length, up, down)) {
                std::uint32_t counts[256] = {};
                std::int64_t sum = 0;
                for (std::size_t v = 0; v < shape.size(); ++v) {
                    counts[v] = shape[v];
                    sum += FixedPointCLogC(shape[v], bits);
                }
                const double a = table.Approximate(FixedPointCLogC(length, bits) - sum, length);
                worst = std::max(worst, std::fabs(a - EntropyFromCounts(counts, length)));
            }
        }
        EXPECT_LT(worst, WindowLogTable::kErrorBound / 8)
            << bits << " bits: |A - H| reached 2^" << std::log2(worst);
    }
}

}  // namespace
}  // namespace kestrel
