/*
 * Serves entropy terms by count: a power-of-two length up to 65536 reads a process-wide table
 * built on first request, and another length gets a cache owned by the object.
 */
#include "core/stats/series_terms.h"

#include <array>
#include <bit>
#include <mutex>
#include <vector>

#include "core/entropy_term.h"

namespace kestrel::stats {
namespace {

constexpr int kSharedPowers = 17;  // lengths 1 to 65536

struct SharedTables {
    std::array<std::once_flag, kSharedPowers> built;
    std::array<std::vector<double>, kSharedPowers> terms;
};

const double* SharedTable(std::uint32_t length) {
    // Zero has no single bit, so it is refused here too; 65536 gives power 16 and passes, 131072
    // gives 17 and does not.
    if (!std::has_single_bit(length) || std::countr_zero(length) >= kSharedPowers) {
        return nullptr;
    }
    static SharedTables tables;
    const auto power = static_cast<std::size_t>(std::countr_zero(length));
    std::call_once(tables.built[power], [&] {
        std::vector<double>& terms = tables.terms[power];
        // One extra entry makes a count equal to length a valid index, and entry 0 stays 0.0,
        // which Unordered relies on.
        terms.resize(std::size_t{length} + 1);
        for (std::uint32_t c = 1; c <= length; ++c) {
            terms[c] = EntropyTerm(c, length);
        }
    });
    return tables.terms[power].data();
}

}  // namespace

SeriesTerms::SeriesTerms(std::uint32_t length) : shared_(SharedTable(length)) {
    if (shared_ == nullptr) {
        own_ = std::make_unique<LengthTermCache>(length);
    }
}

SeriesTerms::~SeriesTerms() = default;

}  // namespace kestrel::stats
