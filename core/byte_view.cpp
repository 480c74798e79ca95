/*
 * Cuts a zero-terminated string out of a bounds-checked view.
 */
#include "core/byte_view.h"

#include <algorithm>

namespace kestrel {

ByteView ByteView::CString(std::uint64_t offset, std::uint64_t maxLength) const {
    // Clipping first bounds the search; an offset past the end gives an empty result.
    const ByteView rest = Clip(offset, maxLength);
    const auto bytes = rest.span();
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return rest.Clip(0, static_cast<std::uint64_t>(end - bytes.begin()));
}

}  // namespace kestrel
