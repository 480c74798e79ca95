#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_view.h"
#include "formats/file_map.h"
#include "formats/piece_reader.h"

namespace kestrel::formats {

// What a file's record may still hold, shared by its slices so that the bounds hold for the whole file: a
// number of regions, and bytes of their names. Past the name bytes, names are cut to a short prefix.
class RecordBudget {
  public:
    RecordBudget(std::size_t maxRegions, std::vector<std::string>& fileWarnings,
                 std::size_t nameBytes = kNameBytes)
        : left_(maxRegions), cap_(maxRegions), namesLeft_(nameBytes), warnings_(fileWarnings) {}
    // True, and one region fewer left, when one more region may be kept; the first refusal warns.
    bool Take();
    bool exhausted() const { return left_ == 0; }
    // Takes a region's name from the name budget: cut to kMaxName bytes, and to kShortName once the budget
    // is spent; true when the name was cut.
    bool TakeName(std::string& name);
    // Regions taken and then dropped (a slice that turned out to be raw bytes) may be taken again, with
    // their names' bytes.
    void GiveBack(std::size_t count, std::size_t nameBytes);

    // Names of at most 1 MiB per file: 16384 regions at 64 bytes each, far more than real files hold.
    static constexpr std::size_t kNameBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaxName = 4096;
    static constexpr std::size_t kShortName = 32;

  private:
    std::size_t left_;
    std::size_t cap_;
    std::size_t namesLeft_;
    bool warned_ = false;
    bool namesWarned_ = false;
    std::vector<std::string>& warnings_;
};

// What a format reader works with: reads at offsets relative to its slice, cut to the slice and to the file,
// and the regions and warnings it finds, kept at offsets from the start of the file.
class SliceReader {
  public:
    SliceReader(PieceReader& reader, Slice& slice, RecordBudget& budget)
        : reader_(reader), slice_(slice), budget_(budget) {}

    // The slice's bytes, both ends cut to the file.
    std::uint64_t available() const;
    // The bytes of [offset, offset + length) of the slice that lie in it and in the file (at most
    // PieceReader::kMaxPiece); valid until the next read.
    ByteView Read(std::uint64_t offset, std::uint64_t length);
    // The zero-terminated name at offset, never past limit (a slice offset); one byte longer than Add keeps
    // when it runs on, so that Add marks it cut.
    std::string Name(std::uint64_t offset, std::uint64_t limit);

    struct Extent {
        std::optional<std::uint64_t> address;
        std::optional<std::uint64_t> vsize;
        std::optional<std::uint64_t> index;
    };
    // Adds a region at a slice offset, its name cut to the budget; false when the region cap is reached (the
    // caller stops listing).
    bool Add(RegionKind kind, std::string name, std::uint64_t offset, std::uint64_t size, Extent extent = {});
    void Warn(std::string warning);
    // A warning that may recur once per entry of a table: kept once per cause, the first as it came, with a
    // count of the others added by Finish.
    void Warn(std::string_view cause, std::string warning);
    // Adds the counts of repeated warnings; called once the slice is read.
    void Finish();
    // The slice is not of its format after all: it becomes raw bytes, for this reason.
    void Fail(std::string reason);
    bool failed() const { return failed_; }

    // PE images: bytes past this slice offset that no region claims are overlay rather than gaps.
    void SetOverlayFrom(std::uint64_t offset) { overlayFrom_ = offset; }
    std::optional<std::uint64_t> overlayFrom() const { return overlayFrom_; }

    Slice& slice() { return slice_; }
    bool full() const { return budget_.exhausted(); }

  private:
    struct Repeated {
        std::string cause;
        std::size_t warning;  // its index in the slice's warnings
        std::uint64_t count;
    };

    PieceReader& reader_;
    Slice& slice_;
    RecordBudget& budget_;
    std::optional<std::uint64_t> overlayFrom_;
    bool failed_ = false;
    std::vector<Repeated> repeated_;  // a handful of causes: a list is enough
};

// The first kShortName bytes of a name, for a warning to quote.
std::string ShortName(const std::string& name);

// The bytes as text, each byte one character of the same code.
std::string BytesAsText(ByteView bytes);

// "0x1F" for numbers a reader has no name for.
std::string HexName(std::uint64_t value);

}  // namespace kestrel::formats
