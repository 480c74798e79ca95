#pragma once

#include <cmath>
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

    // The same terms summed in eight interleaved runs, which do not wait on one another: within 1e-12 of
    // Entropy for any counts, for deciding which side of a level it lies clear of; NaN for a length without
    // a shared table.
    double Unordered(const std::uint32_t (&counts)[256]) const {
        if (shared_ == nullptr) {
            return NAN;
        }
        double runs[8] = {};
        for (int v = 0; v < 256; v += 8) {
            for (int k = 0; k < 8; ++k) {
                runs[k] -= shared_[counts[v + k]];  // the term of a count of 0 is 0
            }
        }
        return ((runs[0] + runs[1]) + (runs[2] + runs[3])) + ((runs[4] + runs[5]) + (runs[6] + runs[7]));
    }

  private:
    const double* shared_ = nullptr;
    std::unique_ptr<LengthTermCache> own_;
};

}  // namespace kestrel::stats
