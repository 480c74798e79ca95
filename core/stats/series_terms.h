#pragma once

#include <cstdint>
#include <memory>

#include "core/length_term_cache.h"

namespace kestrel::stats {

// ByteEntropy of counts that sum to one fixed length, from the measure's terms looked up by count. The
// lengths the series picks (powers of two up to 64 KiB) share one table per length for the whole process,
// every count's term computed when the table is first needed and never written again, so that the many
// small series of a map neither allocate nor recompute terms; any other length gets a cache of its own.
class SeriesTerms {
  public:
    explicit SeriesTerms(std::uint32_t length);
    ~SeriesTerms();
    SeriesTerms(const SeriesTerms&) = delete;
    SeriesTerms& operator=(const SeriesTerms&) = delete;

    // Bit for bit the measure's value (the same terms subtracted in the same order).
    double Entropy(const std::uint32_t (&counts)[256]) {
        if (shared_ == nullptr) {
            return own_->Entropy(counts);
        }
        double h = 0.0;
        for (int v = 0; v < 256; ++v) {
            const std::uint32_t count = counts[v];
            if (count != 0) {
                h = h - shared_[count];  // count <= length: the counts sum to it
            }
        }
        return h;
    }

  private:
    const double* shared_ = nullptr;
    std::unique_ptr<LengthTermCache> own_;
};

}  // namespace kestrel::stats
