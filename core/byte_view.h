#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrel {

enum class Endian { kLittle, kBig };

// A read-only window on untrusted bytes. Every read is bounds-checked: a field whose bytes do not all lie
// inside the view is absent. Offsets are 64-bit so that offset + length taken from 32-bit file fields cannot
// wrap; all checks are written as subtractions.
class ByteView {
  public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}
    explicit ByteView(std::span<const std::uint8_t> bytes) : ByteView(bytes.data(), bytes.size()) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }

    // True when [offset, offset + length) lies wholly inside the view.
    bool Contains(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    std::optional<std::uint8_t> U8(std::uint64_t offset) const;
    std::optional<std::uint16_t> U16(std::uint64_t offset, Endian endian = Endian::kLittle) const;
    std::optional<std::uint32_t> U32(std::uint64_t offset, Endian endian = Endian::kLittle) const;
    std::optional<std::uint64_t> U64(std::uint64_t offset, Endian endian = Endian::kLittle) const;

    // The exact sub-range, or absent when it does not lie wholly inside the view.
    std::optional<ByteView> Slice(std::uint64_t offset, std::uint64_t length) const;
    // The part of [offset, offset + length) that lies inside the view (possibly empty).
    ByteView Clip(std::uint64_t offset, std::uint64_t length) const;
    // Everything from offset to the end (empty when offset is at or past the end).
    ByteView From(std::uint64_t offset) const { return Clip(offset, UINT64_MAX); }
    // The bytes from offset up to the first zero byte or the end of the view, at most maxLength of them.
    ByteView CString(std::uint64_t offset, std::uint64_t maxLength = UINT64_MAX) const;

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The reads are defined here, so that a caller testing every offset of a buffer (a stream header's magic, a
// table's words) pays a compare, not a call.
namespace byte_view_internal {

// The width bytes at data in the given order; the caller has checked that they lie in the view.
template <typename Word>
inline Word Assemble(const std::uint8_t* data, Endian endian) {
    constexpr int kWidth = static_cast<int>(sizeof(Word));
    Word value = 0;
    for (int i = 0; i < kWidth; ++i) {
        const Word byte = data[i];
        value |= endian == Endian::kLittle ? static_cast<Word>(byte << (8 * i))
                                           : static_cast<Word>(byte << (8 * (kWidth - 1 - i)));
    }
    return value;
}

}  // namespace byte_view_internal

inline std::optional<std::uint8_t> ByteView::U8(std::uint64_t offset) const {
    if (!Contains(offset, 1)) {
        return std::nullopt;
    }
    return data_[offset];
}

inline std::optional<std::uint16_t> ByteView::U16(std::uint64_t offset, Endian endian) const {
    if (!Contains(offset, 2)) {
        return std::nullopt;
    }
    return byte_view_internal::Assemble<std::uint16_t>(data_ + offset, endian);
}

inline std::optional<std::uint32_t> ByteView::U32(std::uint64_t offset, Endian endian) const {
    if (!Contains(offset, 4)) {
        return std::nullopt;
    }
    return byte_view_internal::Assemble<std::uint32_t>(data_ + offset, endian);
}

inline std::optional<std::uint64_t> ByteView::U64(std::uint64_t offset, Endian endian) const {
    if (!Contains(offset, 8)) {
        return std::nullopt;
    }
    return byte_view_internal::Assemble<std::uint64_t>(data_ + offset, endian);
}

inline std::optional<ByteView> ByteView::Slice(std::uint64_t offset, std::uint64_t length) const {
    if (!Contains(offset, length)) {
        return std::nullopt;
    }
    return ByteView(data_ + offset, static_cast<std::size_t>(length));
}

inline ByteView ByteView::Clip(std::uint64_t offset, std::uint64_t length) const {
    if (offset >= size_) {
        return ByteView(data_ == nullptr ? nullptr : data_ + size_, 0);
    }
    const std::uint64_t available = size_ - offset;
    return ByteView(data_ + offset, static_cast<std::size_t>(available < length ? available : length));
}

}  // namespace kestrel
