#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_view.h"
#include "formats/file_map.h"
#include "formats/piece_reader.h"

namespace kestrel::formats {

// The regions a file may still take: shared by its slices, so that the cap holds for the whole file.
class RegionBudget {
  public:
    RegionBudget(std::size_t cap, std::vector<std::string>& fileWarnings)
        : left_(cap), cap_(cap), warnings_(fileWarnings) {}
    // True, and one region fewer left, when one more region may be kept; the first refusal warns.
    bool Take();
    bool exhausted() const { return left_ == 0; }
    // Regions taken and then dropped (a slice that turned out to be raw bytes) may be taken again.
    void GiveBack(std::size_t count) { left_ = std::min(cap_, left_ + count); }

  private:
    std::size_t left_;
    std::size_t cap_;
    bool warned_ = false;
    std::vector<std::string>& warnings_;
};

// What a format reader works with: reads at offsets relative to its slice, cut to the slice and to the file,
// and the regions and warnings it finds, kept at offsets from the start of the file.
class SliceReader {
  public:
    SliceReader(PieceReader& reader, Slice& slice, RegionBudget& budget)
        : reader_(reader), slice_(slice), budget_(budget) {}

    // The slice's bytes, both ends cut to the file.
    std::uint64_t available() const;
    // The bytes of [offset, offset + length) of the slice that lie in it and in the file (at most
    // PieceReader::kMaxPiece); valid until the next read.
    ByteView Read(std::uint64_t offset, std::uint64_t length);
    // The zero-terminated name at offset, at most maxLength bytes and never past limit (a slice offset).
    std::string Name(std::uint64_t offset, std::uint64_t limit, std::uint64_t maxLength = kMaxName);

    struct Extent {
        std::optional<std::uint64_t> address;
        std::optional<std::uint64_t> vsize;
        std::optional<std::uint64_t> index;
    };
    // Adds a region at a slice offset; false when the region cap is reached (the caller stops listing).
    bool Add(RegionKind kind, std::string name, std::uint64_t offset, std::uint64_t size, Extent extent = {});
    void Warn(std::string warning);
    // The slice is not of its format after all: it becomes raw bytes, for this reason.
    void Fail(std::string reason);
    bool failed() const { return failed_; }

    // PE images: bytes past this slice offset that no region claims are overlay rather than gaps.
    void SetOverlayFrom(std::uint64_t offset) { overlayFrom_ = offset; }
    std::optional<std::uint64_t> overlayFrom() const { return overlayFrom_; }

    Slice& slice() { return slice_; }
    bool full() const { return budget_.exhausted(); }

    static constexpr std::uint64_t kMaxName = 4096;

  private:
    PieceReader& reader_;
    Slice& slice_;
    RegionBudget& budget_;
    std::optional<std::uint64_t> overlayFrom_;
    bool failed_ = false;
};

// The bytes as text, each byte one character of the same code.
std::string BytesAsText(ByteView bytes);

// "0x1F" for numbers a reader has no name for.
std::string HexName(std::uint64_t value);

}  // namespace kestrel::formats
