/*
 * Reads integers and cuts sub-views out of a byte range without copying it. The exact readers and
 * Slice ask Contains first and return nothing when a single byte would fall outside, while Clip
 * and CString shorten the range instead. The returned views point into the same memory, so the
 * buffer must outlive them.
 */
#include "core/byte_view.h"

#include <algorithm>

namespace kestrel {

std::optional<std::uint8_t> ByteView::U8(std::uint64_t offset) const {
    if (!Contains(offset, 1)) {
        return std::nullopt;
    }
    return data_[offset];
}

std::optional<std::uint16_t> ByteView::U16(std::uint64_t offset, Endian endian) const {
    if (!Contains(offset, 2)) {
        return std::nullopt;
    }
    const std::uint16_t b0 = data_[offset];
    const std::uint16_t b1 = data_[offset + 1];
    // The bytes 34 12 read as 0x1234 in little-endian order and as 0x3412 in big-endian order.
    return endian == Endian::kLittle ? static_cast<std::uint16_t>(b0 | (b1 << 8))
                                     : static_cast<std::uint16_t>((b0 << 8) | b1);
}

namespace {

// The width bytes at data in the given order; the caller has checked that they lie in the view.
template <typename Word>
Word Assemble(const std::uint8_t* data, Endian endian) {
    constexpr int kWidth = static_cast<int>(sizeof(Word));
    Word value = 0;
    for (int i = 0; i < kWidth; ++i) {
        // Widened before the shift: a 64-bit value shifts its last byte by 56, which would be
        // undefined on an int.
        const Word byte = data[i];
        value |= endian == Endian::kLittle ? static_cast<Word>(byte << (8 * i))
                                           : static_cast<Word>(byte << (8 * (kWidth - 1 - i)));
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> ByteView::U32(std::uint64_t offset, Endian endian) const {
    if (!Contains(offset, 4)) {
        return std::nullopt;
    }
    return Assemble<std::uint32_t>(data_ + offset, endian);
}

std::optional<std::uint64_t> ByteView::U64(std::uint64_t offset, Endian endian) const {
    if (!Contains(offset, 8)) {
        return std::nullopt;
    }
    return Assemble<std::uint64_t>(data_ + offset, endian);
}

std::optional<ByteView> ByteView::Slice(std::uint64_t offset, std::uint64_t length) const {
    if (!Contains(offset, length)) {
        return std::nullopt;
    }
    // The length fits std::size_t, because Contains has held it to the view's size.
    return ByteView(data_ + offset, static_cast<std::size_t>(length));
}

ByteView ByteView::Clip(std::uint64_t offset, std::uint64_t length) const {
    if (offset >= size_) {
        // Past the end the result is empty but still points at the view's end, so its position
        // stays within the buffer; a null view stays null, with no arithmetic on it.
        return ByteView(data_ == nullptr ? nullptr : data_ + size_, 0);
    }
    const std::uint64_t available = size_ - offset;
    // In a view of 10 bytes, offset 8 with length 5 gives the last 2. The minimum is taken against
    // the remainder, so a length of UINT64_MAX cannot overflow.
    return ByteView(data_ + offset, static_cast<std::size_t>(std::min(length, available)));
}

ByteView ByteView::CString(std::uint64_t offset, std::uint64_t maxLength) const {
    const ByteView rest = Clip(offset, maxLength);
    const auto bytes = rest.span();
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    // Without a zero byte, end is the end of the range and the whole of it is returned; the zero
    // itself is never included.
    return rest.Clip(0, static_cast<std::uint64_t>(end - bytes.begin()));
}

}  // namespace kestrel
