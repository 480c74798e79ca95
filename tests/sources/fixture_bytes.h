#pragma once

// Byte patterns with entropies known in closed form, for fixtures whose expected values are written by hand.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestrel::testing {

using Bytes = std::vector<std::uint8_t>;

// count bytes 0, 1, 2, ... modulo distinct: entropy log2(distinct) when count is a multiple of distinct, to
// the last bit for 2, 4, 16, 32 and 256 distinct values (1.0, 2.0, 4.0, 5.0, 8.0), not for 8 (3.0).
inline Bytes Ramp(std::size_t count, unsigned distinct = 256) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % distinct);
    }
    return bytes;
}

// count bytes from a fixed pseudo-random sequence: varied entropy, the same on every run.
inline Bytes Noise(std::size_t count, std::uint32_t seed = 1) {
    Bytes bytes(count);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// count copies of one value: entropy 0.0.
inline Bytes Repeat(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

// Field writers for the builders, which lay out headers by offset. The buffer grows as needed, but never to
// limit or beyond: bytes that would land there are dropped, so that a fixture whose file ends early (or whose
// header points far past its end) is cheap to build.
inline void PutBytes(Bytes& into, std::uint64_t offset, const Bytes& bytes,
                     std::uint64_t limit = UINT64_MAX) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint64_t at = offset + i;
        if (at >= limit) {
            return;
        }
        if (into.size() <= at) {
            into.resize(static_cast<std::size_t>(at + 1));
        }
        into[static_cast<std::size_t>(at)] = bytes[i];
    }
}

inline void PutUnsigned(Bytes& into, std::uint64_t offset, std::uint64_t value, unsigned width,
                        bool bigEndian, std::uint64_t limit = UINT64_MAX) {
    Bytes field(width);
    for (unsigned i = 0; i < width; ++i) {
        const unsigned shift = 8 * (bigEndian ? width - 1 - i : i);
        field[i] = static_cast<std::uint8_t>(value >> shift);
    }
    PutBytes(into, offset, field, limit);
}

// What a builder lays over its headers: the Write calls, applied in order, then a cut or pad to a final size.
class FileEdits {
  public:
    void Write(std::uint64_t offset, Bytes bytes) { writes_.emplace_back(offset, std::move(bytes)); }
    void Resize(std::size_t size) { size_ = size; }

    // Nothing is laid out at or beyond the final size.
    std::uint64_t Limit() const { return size_.value_or(UINT64_MAX); }
    // Where the furthest Write ends (at least minimum).
    std::uint64_t WritesEnd(std::uint64_t minimum) const {
        for (const auto& [offset, bytes] : writes_) {
            minimum = std::max<std::uint64_t>(minimum, offset + bytes.size());
        }
        return minimum;
    }
    // Writes a value of width bytes at offset, within the limit.
    void Put(Bytes& file, std::uint64_t offset, std::uint64_t value, unsigned width, bool bigEndian) const {
        PutUnsigned(file, offset, value, width, bigEndian, Limit());
    }
    void ApplyTo(Bytes& file) const {
        for (const auto& [offset, bytes] : writes_) {
            PutBytes(file, offset, bytes, Limit());
        }
        if (size_) {
            file.resize(*size_);
        }
    }

  private:
    std::vector<std::pair<std::uint64_t, Bytes>> writes_;
    std::optional<std::size_t> size_;
};

}  // namespace kestrel::testing
