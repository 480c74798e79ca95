#pragma once

namespace kestrel::stats {

// Q(a, x) = Gamma(a, x) / Gamma(a), the regularised upper incomplete gamma function, for a > 0 and x >= 0.
double RegularizedUpperGamma(double a, double x);

// The probability that a chi-square variable of that many degrees of freedom reaches the statistic or more:
// Q(degrees / 2, statistic / 2).
double ChiSquareUpperTail(double statistic, double degrees);

}  // namespace kestrel::stats
