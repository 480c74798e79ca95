/*
 * Sums the entropy of a window from its byte counts, with the terms for one window length worked
 * out beforehand.
 */
#include "analysis/window_terms.h"

#include <algorithm>
#include <bit>

#include "core/entropy_term.h"

namespace kestrel::analysis {
namespace {
constexpr std::uint32_t kTabulated = 65536;
}

WindowTerms::WindowTerms(std::uint32_t length) : length_(length) {
    // One entry more than the largest tabulated count: a window of 256 equal bytes looks up index
    // 256.
    terms_.resize(std::min(length, kTabulated) + std::size_t{1});
    for (std::uint32_t count = 1; count < terms_.size(); ++count) {
        terms_[count] = EntropyTerm(count, length);
    }
}

double WindowTerms::Entropy(const std::uint32_t (&counts)[256], const std::uint64_t (&present)[4]) const {
    double h = 0.0;
    for (unsigned word = 0; word < 4; ++word) {
        // Clearing the lowest set bit each round visits the values in ascending order.
        for (std::uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
            const std::uint32_t count = counts[word * 64 + static_cast<unsigned>(std::countr_zero(bits))];
            h = h - (count < terms_.size() ? terms_[count] : EntropyTerm(count, length_));
        }
    }
    return h;
}

}  // namespace kestrel::analysis
