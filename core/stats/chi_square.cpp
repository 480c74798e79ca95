#include "core/stats/chi_square.h"

#include <cmath>
#include <limits>

// Below x = a + 1 the lower function P = 1 - Q comes from its power series
//     P(a, x) = e^-x x^a / Gamma(a + 1) * sum_k x^k / ((a + 1)(a + 2)...(a + k)),
// whose terms fall quickly there; above it Q comes from its continued fraction
//     Q(a, x) = e^-x x^a / Gamma(a) * 1 / (x + 1 - a - 1(1 - a) / (x + 3 - a - 2(2 - a) / (x + 5 - a -
//     ...))),
// evaluated by the modified Lentz method. Each converges to double precision within a few hundred terms for
// the degrees of freedom used here (255), and the split keeps Q accurate in its far upper tail.

namespace kestrel::stats {
namespace {

constexpr int kMaxTerms = 10000;
constexpr double kEpsilon = 1e-16;
constexpr double kTiny = 1e-300;

// e^-x x^a / Gamma(a), in logarithms so that large a and x do not overflow. lgamma_r, because lgamma sets
// the process-wide signgam, which threads judging blocks at once would race on.
double Prefactor(double a, double x) {
    int sign = 0;
    return std::exp(-x + a * std::log(x) - ::lgamma_r(a, &sign));
}

double LowerSeries(double a, double x) {
    double term = 1.0 / a;
    double sum = term;
    for (int k = 1; k < kMaxTerms; ++k) {
        term *= x / (a + k);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * kEpsilon) {
            break;
        }
    }
    return sum * Prefactor(a, x);
}

double UpperFraction(double a, double x) {
    double b = x + 1.0 - a;
    double c = 1.0 / kTiny;
    double d = 1.0 / b;
    double h = d;
    for (int k = 1; k < kMaxTerms; ++k) {
        const double an = -k * (k - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < kTiny) {
            d = kTiny;
        }
        c = b + an / c;
        if (std::fabs(c) < kTiny) {
            c = kTiny;
        }
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < kEpsilon) {
            break;
        }
    }
    return h * Prefactor(a, x);
}

}  // namespace

double RegularizedUpperGamma(double a, double x) {
    if (!(a > 0.0) || !(x >= 0.0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (x == 0.0) {
        return 1.0;
    }
    if (x < a + 1.0) {
        return 1.0 - LowerSeries(a, x);
    }
    return UpperFraction(a, x);
}

double ChiSquareUpperTail(double statistic, double degrees) {
    return RegularizedUpperGamma(degrees / 2.0, statistic / 2.0);
}

}  // namespace kestrel::stats
