#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/byte_view.h"
#include "core/range_counts.h"

namespace kestrel {

// The entropies of a source's listed sections. The first request measures every listed section together, so
// that a table of thousands of headers that all span the file costs about one pass over it instead of one
// pass per header; later requests read the stored value. The file's bytes never change after loading, so the
// values stay true for the source's life: 8 bytes per section.
class SectionEntropies {
  public:
    // The entropy of section index (0 <= index < count), whose bytes are rangeOf(i) cut to data.
    double At(std::int32_t index, std::int16_t count, ByteView data,
              const std::function<ByteRange(std::int32_t)>& rangeOf);

  private:
    std::vector<double> entropies_;
};

}  // namespace kestrel
