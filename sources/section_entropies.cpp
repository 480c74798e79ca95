/*
 * Answers requests from a vector filled at the first call, where entry i belongs to section i, and
 * measures a single section directly while that vector is empty.
 */
#include "sources/section_entropies.h"

#include <new>

#include "core/byte_entropy.h"

namespace kestrel {

double SectionEntropies::At(std::int32_t index, std::int16_t count, ByteView data,
                            const std::function<ByteRange(std::int32_t)>& rangeOf) {
    // Empty means not measured yet, so after a failed allocation the next request tries the joint
    // measurement again.
    if (entropies_.empty() && count > 0) {
        try {
            std::vector<ByteRange> ranges;
            ranges.reserve(static_cast<std::size_t>(count));
            for (std::int32_t i = 0; i < count; ++i) {
                ranges.push_back(rangeOf(i));
            }
            entropies_ = RangeEntropies(data, ranges);
        } catch (const std::bad_alloc&) {
            // No room to measure them together: each request measures its own section.
            entropies_.clear();
        }
    }
    if (index >= 0 && static_cast<std::size_t>(index) < entropies_.size()) {
        return entropies_[static_cast<std::size_t>(index)];
    }
    // Still needed after the catch above, which leaves nothing stored.
    const ByteRange range = rangeOf(index);
    return ByteEntropy(data.Clip(range.offset, range.length));
}

}  // namespace kestrel
