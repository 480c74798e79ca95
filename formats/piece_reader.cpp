/*
 * Serves bounded reads from a few cached windows: a hit returns a view into one, a miss refills
 * the least recently used, which is why a view lasts only until the next call.
 */
#include "formats/piece_reader.h"

#include <algorithm>

namespace kestrel::formats {

PieceReader::PieceReader(ByteSource& source) : source_(source), size_(source.Size()) {}

ByteView PieceReader::Read(std::uint64_t offset, std::uint64_t length) {
    if (offset >= size_) {
        return {};
    }
    const std::uint64_t wanted = std::min({length, kMaxPiece, size_ - offset});
    // Unfilled windows keep lastUse 0, so they are chosen before any filled one.
    ++clock_;
    for (Window& window : windows_) {
        const ByteView held(window.bytes.data(), window.bytes.size());
        // The offset test must come first, as the unsigned subtraction would otherwise wrap.
        if (offset >= window.offset && held.Contains(offset - window.offset, wanted)) {
            window.lastUse = clock_;
            return *held.Slice(offset - window.offset, wanted);
        }
    }
    Window& oldest =
        *std::min_element(windows_.begin(), windows_.end(),
                          [](const Window& a, const Window& b) { return a.lastUse < b.lastUse; });
    // A window holds twice the largest piece, so that a piece just past the last one is still inside it.
    const std::uint64_t fill = std::min(2 * kMaxPiece, size_ - offset);
    oldest.bytes.resize(static_cast<std::size_t>(fill));
    const std::size_t got = source_.ReadAt(offset, oldest.bytes);
    if (got < fill) {
        // The flag is never reset; the bytes that did arrive are still served.
        failed_ = true;
        oldest.bytes.resize(got);
    }
    oldest.offset = offset;
    oldest.lastUse = clock_;
    return ByteView(oldest.bytes.data(), oldest.bytes.size()).Clip(0, wanted);
}

}  // namespace kestrel::formats
