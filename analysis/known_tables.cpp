#include "analysis/known_tables.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "analysis/curve_points.h"
#include "analysis/stream_content.h"
#include "core/stats/thresholds.h"
#include "core/stats/word_tables.h"

namespace kestrel::analysis {
namespace {

constexpr std::size_t kEntries = 256;
constexpr std::size_t kWidths[] = {1, 2, 4, 8};
// Linear tables also of 128-bit entries (a CRC-128's, GF(2^128) multiplication's).
constexpr std::size_t kLinearWidths[] = {1, 2, 4, 8, 16};

// Entry i of the table of `width`-byte entries at `at`.
std::span<const std::uint8_t> Entry(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width,
                                    std::size_t i) {
    return bytes.subspan(at + i * width, width);
}

bool IsZero(std::span<const std::uint8_t> entry) {
    return std::all_of(entry.begin(), entry.end(), [](std::uint8_t b) { return b == 0; });
}

bool IsXor(std::span<const std::uint8_t> sum, std::span<const std::uint8_t> a,
           std::span<const std::uint8_t> b) {
    for (std::size_t k = 0; k < sum.size(); ++k) {
        if (sum[k] != (a[k] ^ b[k])) {
            return false;
        }
    }
    return true;
}

// T[a ^ b] = T[a] ^ T[b] for all a, b, with T[i] != 0 for every i > 0: a table of a GF(2)-linear map of full
// rank, as every CRC table (of any polynomial, bit order, width or slice) and GF(2^n) multiplication table
// is. Random bytes meet it with probability 2^-(8 * width * 247).
bool IsLinear(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    const auto t = [&](std::size_t i) { return Entry(bytes, at, width, i); };
    if (!IsZero(t(0)) || IsZero(t(1)) || IsZero(t(2)) || !IsXor(t(3), t(1), t(2))) {
        return false;
    }
    for (std::size_t i = 3; i < kEntries; ++i) {
        const std::size_t low = i & (~i + 1);
        if (IsZero(t(i)) || (low != i && !IsXor(t(i), t(i - low), t(low)))) {
            return false;
        }
    }
    return true;
}

std::uint64_t Value(std::span<const std::uint8_t> entry) {
    std::uint64_t v = 0;
    for (std::size_t k = entry.size(); k-- > 0;) {
        v = v << 8 | entry[k];
    }
    return v;
}

// A reflected CRC's table holds its polynomial at 128, one computed most significant bit first at 1.
const char* CrcName(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    const std::uint64_t reflected = Value(Entry(bytes, at, width, 128));
    const std::uint64_t direct = Value(Entry(bytes, at, width, 1));
    if (width == 4 && (reflected == 0xEDB88320u || direct == 0x04C11DB7u)) {
        return "CRC-32 table";
    }
    if (width == 4 && reflected == 0x82F63B78u) {
        return "CRC-32C table";
    }
    if (width == 8 && (reflected == 0xC96C5795D7870F42u || direct == 0x42F0E1EBA9EA3693u)) {
        return "CRC-64 table";
    }
    return "CRC table";
}

void LinearTables(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                  std::vector<IdentifiedContent>& out) {
    for (const std::size_t width : kLinearWidths) {
        const std::size_t size = kEntries * width;
        // Tables lie at offsets their entries are aligned to; a section's file offset keeps that alignment.
        std::size_t at = static_cast<std::size_t>((width - offset % width) % width);
        while (size <= bytes.size() && at <= bytes.size() - size) {
            if (!IsLinear(bytes, at, width)) {
                at += width;
                continue;
            }
            // The slices of a sliced CRC follow its first table and take its name.
            const bool slice =
                !out.empty() && out.back().offset + out.back().size == offset + at && out.back().size == size;
            out.push_back({offset + at, size, slice ? out.back().what : CrcName(bytes, at, width),
                           "its 256 values are a GF(2)-linear map of the index, as a CRC's are: computed "
                           "constants, not compressed data"});
            at += size;
        }
    }
}

// Some byte of every entry takes each of the 256 values once over 256 entries: a substitution box, or a table
// built on one (a cipher's S-box times constants, as AES's round tables are). Random bytes do so with
// probability 256! / 256^256, about 10^-110.
void SubstitutionTables(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                        std::vector<IdentifiedContent>& out) {
    for (const std::size_t width : kWidths) {
        for (std::size_t lane = 0; lane < width; ++lane) {
            std::array<std::uint16_t, 256> counts{};
            std::size_t repeated = 0;  // values present more than once in the window
            std::size_t filled = 0;
            for (std::size_t at = lane; at < bytes.size(); at += width) {
                if (counts[bytes[at]]++ == 1) {
                    ++repeated;
                }
                if (filled < kEntries) {
                    ++filled;
                } else if (--counts[bytes[at - kEntries * width]] == 1) {
                    --repeated;
                }
                if (filled < kEntries || repeated != 0) {
                    continue;
                }
                // The window's bytes are one lane of entries [first, at]; the entries around them are the
                // table.
                const std::size_t first = at - (kEntries - 1) * width;
                const std::size_t begin = first - std::min(first, width - 1);
                const std::size_t end = std::min(bytes.size(), at + width);
                out.push_back(
                    {offset + begin, end - begin, "substitution table",
                     "one byte of each of its 256 entries takes every value once, as a cipher's S-box "
                     "and the tables built on it do: computed constants, not compressed data"});
                counts.fill(0);
                repeated = 0;
                filled = 0;
            }
        }
    }
}

// Blocks of kWordTableMinimumLength bytes whose numbers' lanes are uneven.
void WordTables(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                std::vector<IdentifiedContent>& out) {
    const std::size_t block = stats::kWordTableMinimumLength;
    for (std::size_t at = 0; block <= bytes.size() && at <= bytes.size() - block; at += block) {
        const std::optional<stats::WordTable> table =
            stats::FindWordTable(stats::CountWordLanes(bytes.subspan(at, block)));
        if (!table) {
            continue;
        }
        static constexpr const char* kWhat[] = {
            "", "", "table of 16-bit numbers", "", "table of 32-bit numbers", "",
            "", "", "table of 64-bit numbers"};
        out.push_back({offset + at, block, kWhat[table->width],
                       "the bytes at one offset of every number take few values (a code page's high bytes, a "
                       "double's exponent), which compressed and encrypted bytes never show"});
    }
}

bool Undeclared(formats::RegionKind kind) {
    return kind == formats::RegionKind::kGap || kind == formats::RegionKind::kOverlay ||
           kind == formats::RegionKind::kEmbedded;
}

bool Overlaps(const formats::Region& region, const Finding& f) {
    return region.offset < f.offset + f.size && f.offset - std::min(f.offset, region.offset) < region.size;
}

// The finding touches bytes an executable's headers do not declare: a gap, the overlay, what is embedded in
// them, or the gaps between a fat file's slices.
bool Undeclared(const formats::FileMap& map, const Finding& f) {
    for (const formats::Slice& slice : map.slices) {
        for (const formats::Region& region : slice.regions) {
            if (slice.format != formats::SliceFormat::kRaw && Undeclared(region.kind) &&
                Overlaps(region, f)) {
                return true;
            }
        }
    }
    return map.fat && std::any_of(map.regions.begin(), map.regions.end(), [&](const formats::Region& region) {
               return Undeclared(region.kind) && Overlaps(region, f);
           });
}

}  // namespace

std::vector<IdentifiedContent> IdentifyTables(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    std::vector<IdentifiedContent> found;
    LinearTables(bytes, offset, found);
    SubstitutionTables(bytes, offset, found);
    WordTables(bytes, offset, found);
    // A table is a finding of its own: its run starts within a point and the margins of the bytes' start.
    std::vector<IdentifiedContent> points = CurvePointTables(bytes, offset, 64 + 2 * kContentMargin);
    found.insert(found.end(), points.begin(), points.end());
    return found;
}

std::vector<IdentifiedContent> IdentifyTablesInFindings(const FileAnalysis& analysis,
                                                        formats::ByteSource& source) {
    const std::span<const Finding> findings = analysis.findings;
    std::vector<IdentifiedContent> found;
    std::uint64_t budget = kTableSearchBudget;
    std::uint64_t decodedBudget = kStreamSearchDecoded;
    std::vector<std::uint8_t> bytes;
    for (const Finding& f : findings) {
        if (f.expected || f.size > kTableSearchLongest || f.size > budget) {
            continue;
        }
        budget -= f.size;
        // A stretch's edges lie within a few bytes of the content's: a stream's header may lie just before
        // it, its end just after.
        const std::uint64_t from = f.offset - std::min(f.offset, kContentMargin);
        bytes.resize(static_cast<std::size_t>(f.offset - from + f.size + kContentMargin));
        bytes.resize(source.ReadAt(from, bytes));
        for (std::vector<IdentifiedContent> more :
             {IdentifyTables(bytes, from), Undeclared(analysis.map, f)
                                               ? std::vector<IdentifiedContent>{}
                                               : CompleteStreams(bytes, from, decodedBudget)}) {
            found.insert(found.end(), std::make_move_iterator(more.begin()),
                         std::make_move_iterator(more.end()));
        }
    }
    return found;
}

}  // namespace kestrel::analysis
