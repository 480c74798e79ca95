#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_view.h"
#include "embedded/embedded_scan.h"
#include "streams/stream_decode.h"

namespace kestrel::embedded::detail {

// The bytes of one candidate, read on demand through the scan's reader and never past the scanned range.
// Offsets are from the candidate's first byte.
class Probe {
  public:
    static constexpr std::uint64_t kMaxRead = 64 * 1024;

    Probe(const streams::ReadAt& read, std::uint64_t start, std::uint64_t end);

    std::uint64_t start() const { return start_; }
    // The bytes from the candidate's start to the end of the range: no hit reaches further.
    std::uint64_t room() const { return room_; }
    const streams::ReadAt& read() const { return read_; }

    // The bytes of [at, at + length) that lie in the range, at most kMaxRead of them. A view of the first
    // kMaxRead bytes (the headers) stays valid as long as the probe; one further on, until the next call.
    ByteView Bytes(std::uint64_t at, std::uint64_t length);
    std::optional<std::uint8_t> U8(std::uint64_t at) { return Bytes(at, 1).U8(0); }
    std::optional<std::uint16_t> U16(std::uint64_t at, Endian endian = Endian::kLittle) {
        return Bytes(at, 2).U16(0, endian);
    }
    std::optional<std::uint32_t> U32(std::uint64_t at, Endian endian = Endian::kLittle) {
        return Bytes(at, 4).U32(0, endian);
    }
    std::optional<std::uint64_t> U64(std::uint64_t at, Endian endian = Endian::kLittle) {
        return Bytes(at, 8).U64(0, endian);
    }
    // A 64-bit field where wide, else a 32-bit one (ELF's and Mach-O's two classes).
    std::optional<std::uint64_t> Word(std::uint64_t at, bool wide, Endian endian) {
        if (wide) {
            return U64(at, endian);
        }
        const std::optional<std::uint32_t> narrow = U32(at, endian);
        return narrow ? std::optional<std::uint64_t>(*narrow) : std::nullopt;
    }
    // Whether [at, at + length) lies wholly in the range.
    bool Holds(std::uint64_t at, std::uint64_t length) const { return at <= room_ && length <= room_ - at; }

  private:
    const streams::ReadAt& read_;
    std::uint64_t start_;
    std::uint64_t room_;
    std::vector<std::uint8_t> head_;
    bool headLoaded_ = false;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowAt_ = 0;
    bool loaded_ = false;
};

// a + b, or UINT64_MAX where it would wrap: an end that no range holds.
inline std::uint64_t EndOf(std::uint64_t a, std::uint64_t b) {
    return b <= UINT64_MAX - a ? a + b : UINT64_MAX;
}

// What an identifier found at a candidate.
struct Identified {
    // Set where the identifier tells a different format from its signature's (a Java class behind the fat
    // Mach-O magic).
    std::string_view format;
    HitKind kind = HitKind::kExecutable;
    std::uint64_t size = 0;
    bool atLeast = false;
    std::string detail;
    std::optional<streams::StreamDecode> stream;
};

// Shared by the identifiers of one scan: the trial decodes' limits and what is left of their budget.
struct ScanContext {
    const ScanOptions& options;
    std::uint64_t budgetLeft = 0;
};

// An extent that runs past the range is cut to it and flagged as a lower bound.
Identified Extent(const Probe& probe, std::uint64_t end, std::string detail);

}  // namespace kestrel::embedded::detail
