#include "report/expected_random.h"

#include <algorithm>
#include <cmath>

namespace kestrel::report {

double ExpectedRandomEntropy(std::uint32_t length) {
    // Each of the 256 values is counted k times with the binomial probability P(k) of `length` draws at
    // 1/256, and adds -(k/n) log2(k/n) to the entropy: E = 256 * sum over k of P(k) * -(k/n) log2(k/n). P(k)
    // is built by its ratio to P(k - 1) outward from the mode and divided by the sum of what was built, so
    // that no factorial of the length is formed; counts more than 40 deviations from the mean add nothing a
    // double holds.
    const double n = length;
    const double p = 1.0 / 256.0;
    const double odds = p / (1.0 - p);
    const double mean = n * p;
    const double reach = 40.0 * std::sqrt(n * p * (1.0 - p)) + 40.0;
    const double lowest = std::max(0.0, std::floor(mean - reach));
    const double highest = std::min(n, std::ceil(mean + reach));
    const double mode = std::floor((n + 1.0) * p);
    const auto term = [&](double k) { return k == 0.0 ? 0.0 : -(k / n) * std::log2(k / n); };
    double weights = 1.0;
    double sum = term(mode);
    double weight = 1.0;
    for (double k = mode; k < highest; k += 1.0) {
        weight *= (n - k) / (k + 1.0) * odds;
        weights += weight;
        sum += weight * term(k + 1.0);
    }
    weight = 1.0;
    for (double k = mode; k > lowest; k -= 1.0) {
        weight *= k / (n - k + 1.0) / odds;
        weights += weight;
        sum += weight * term(k - 1.0);
    }
    return 256.0 * sum / weights;
}

}  // namespace kestrel::report
