// MapFile: opens the file, tells its format from its first bytes, has the format's reader list the regions
// of each slice, adds the gaps, and measures every region in one pass.
#include <algorithm>
#include <string>

#include "formats/embedded_regions.h"
#include "formats/file_map.h"
#include "formats/format_readers.h"
#include "formats/gaps.h"
#include "formats/measure_pass.h"
#include "formats/piece_reader.h"

namespace kestrel::formats {
namespace {

// These magics are compared with the file's first four bytes read big-endian, so a constant's
// digits stand in file order: 00 61 73 6D on disk gives 0x0061736D.
constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kFatMagic64 = 0xCAFEBABF;
constexpr std::uint32_t kWasmMagic = 0x0061736D;  // "\0asm"
constexpr std::uint32_t kDexMagic = 0x6465780A;   // "dex\n"
// Java class files start with 0xCAFEBABE too, followed by a version of at least 45; fat files hold a few
// architectures.
constexpr std::uint64_t kMaxFatArchitectures = 30;

// Takes the first four bytes read big-endian. A file in the other byte order shows the same magic
// reversed, so 0xFEEDFACE and 0xCEFAEDFE are one 32-bit magic, and 0xFEEDFACF and 0xCFFAEDFE one
// 64-bit magic.
bool IsMachOMagic(std::uint32_t big) {
    return big == 0xFEEDFACE || big == 0xFEEDFACF || big == 0xCEFAEDFE || big == 0xCFFAEDFE;
}

// Where a slice ends, saturated at 2^64 - 1.
std::uint64_t End(const Slice& slice) {
    // The test subtracts instead of adding, since the sum itself could wrap: an offset of 2^64 -
    // 16 with a size of 32 gives UINT64_MAX, not 16.
    return slice.size > UINT64_MAX - slice.offset ? UINT64_MAX : slice.offset + slice.size;
}

bool IsFatMagic(std::uint32_t big) {
    return big == kFatMagic || big == kFatMagic64;
}

// Regions in file order: by offset, a container before what it contains, else in the order found.
void SortRegions(std::vector<Region>& regions) {
    std::stable_sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.size > b.size;
    });
}

// Turns a slice into one raw region over its whole extent, keeping its offset, size and warnings.
// The reason is taken by value because ReadSlice passes the slice's own reason, which is assigned
// here.
void MakeRaw(Slice& slice, RecordBudget& budget, std::string reason) {
    slice.format = SliceFormat::kRaw;
    slice.machine.clear();
    slice.endian.reset();
    slice.reason = std::move(reason);
    // The names are summed before the clear, since the budget gets back both the number of records
    // dropped and the bytes of their names.
    std::size_t nameBytes = 0;
    for (const Region& region : slice.regions) {
        nameBytes += region.name.size();
    }
    budget.GiveBack(slice.regions.size(), nameBytes);
    slice.regions.clear();
    // The raw region is a record like the others and is asked of the budget after the return
    // above; when the budget refuses it, the slice stays without regions.
    if (budget.Take()) {
        Region raw;
        raw.kind = RegionKind::kRaw;
        raw.offset = slice.offset;
        raw.size = slice.size;
        slice.regions.push_back(std::move(raw));
    }
}

// Reads one slice (a whole thin file, or one architecture of a fat file) as the format its magic names.
void ReadSlice(PieceReader& reader, Slice& slice, RecordBudget& budget, bool insideFat) {
    SliceReader in(reader, slice, budget);
    const ByteView head = in.Read(0, 4);
    // When there are not four bytes to read, big is 0, which equals none of the magics below; the
    // PE test needs two bytes and so checks the size itself.
    const std::uint32_t big = head.U32(0, Endian::kBig).value_or(0);
    if (in.available() == 0) {
        in.Fail(insideFat ? "the architecture lies outside the file" : "empty file");
    } else if (big == 0x7F454C46) {
        ReadElf(in);
    } else if (head.size() >= 2 && head.U16(0) == 0x5A4D) {
        ReadPe(in);
    } else if (IsMachOMagic(big)) {
        ReadMachO(in);
    } else if (insideFat && IsFatMagic(big)) {
        // This test stands before the Java one, so inside a fat file 0xCAFEBABE is refused
        // whatever follows it, and no slice is opened within a slice.
        in.Fail("a fat file inside a fat file is not followed");
    } else if (big == kFatMagic) {
        // Outside a fat file this is reached after ReadFat has refused the file. A class file of
        // major version 52 and minor version 0 has 00 00 00 34 after the magic, read there as 52
        // architectures, over the limit of 30.
        ReadJavaClass(in);
    } else if (big == kWasmMagic) {
        ReadWasm(in);
    } else if (big == kDexMagic) {
        ReadDex(in);
    } else if (LooksLikeCoff(in)) {
        ReadCoff(in);
    } else {
        in.Fail(insideFat ? "no Mach-O header" : "no known format");
    }
    in.Finish();
    if (in.failed()) {
        // Regions the reader added before it failed are dropped here, so that a half-read format
        // is not reported. No gaps are needed, as the raw region spans the slice.
        MakeRaw(slice, budget, slice.reason);
        return;
    }
    AddSliceGaps(in, reader.size());
    // Sorted last, so that the gaps just added take their place among the reader's regions.
    SortRegions(slice.regions);
}

// A fat file: its header and architecture table as the file's own regions, one slice per architecture.
// False when the magic belongs to something else.
bool ReadFat(PieceReader& reader, FileMap& map, RecordBudget& budget) {
    const ByteView head = reader.Read(0, 8);
    const std::uint32_t magic = head.U32(0, Endian::kBig).value_or(0);
    const std::uint64_t declared = head.U32(4, Endian::kBig).value_or(0);
    const bool is64 = magic == kFatMagic64;
    // Refused before anything is written to map, so that ReadLayout can go on and read the file as
    // one slice. The limit on architectures applies to the 32-bit magic, the one Java class files
    // share.
    if (head.size() < 8 || (!is64 && declared > kMaxFatArchitectures)) {
        return false;
    }
    map.fat = true;
    Slice file;  // the file's own level, read like a slice that spans the whole file
    file.size = reader.size();
    SliceReader in(reader, file, budget);
    const std::uint64_t entrySize = is64 ? 32 : 20;
    in.Add(RegionKind::kHeader, "fat header", 0, 8);
    // The table is recorded at its declared size, even past the end of the file. The count is a
    // 32-bit value, so the product stays under 2^37 and cannot overflow.
    in.Add(RegionKind::kTable, "fat architectures", 8, declared * entrySize);
    const std::uint64_t tableEnd = 8 + declared * entrySize;
    // At least 8 bytes were read above, so the subtraction cannot wrap. In a file of 100 bytes
    // (100 - 8) / 20 gives 4, so of 6 declared entries 4 are read and a warning gives both
    // numbers.
    const std::uint64_t fit = (reader.size() - 8) / entrySize;
    const std::uint64_t count = std::min(declared, fit);
    if (declared == 0) {
        in.Warn("fat header: no architectures");
    }
    if (count < declared) {
        in.Warn("fat header: " + std::to_string(declared) + " architectures declared, " +
                std::to_string(fit) + " lie in the file");
    }
    for (std::uint64_t i = 0; i < count && !budget.exhausted(); ++i) {
        const ByteView entry = reader.Read(8 + i * entrySize, entrySize);
        Slice slice;
        // Processor type and subtype fill the first 8 bytes of an entry; the size follows the
        // offset, at 16 after a 64-bit one and at 12 after a 32-bit one.
        slice.offset = is64 ? entry.U64(8, Endian::kBig).value_or(0) : entry.U32(8, Endian::kBig).value_or(0);
        slice.size = is64 ? entry.U64(16, Endian::kBig).value_or(0) : entry.U32(12, Endian::kBig).value_or(0);
        const std::string which = "architecture " + std::to_string(i);
        // The three checks from here on warn but do not drop the slice: it is still read and
        // listed.
        if (slice.offset < tableEnd) {
            in.Warn("over the header", which + " overlaps the fat header");
        }
        // The offset is tested first, so that the subtraction cannot wrap.
        if (slice.offset > reader.size() || slice.size > reader.size() - slice.offset) {
            in.Warn("past the end", which + " passes the end of the file");
        }
        for (const Slice& other : map.slices) {
            // Ends are exclusive: a slice ending at 8192 and one starting there do not overlap.
            // The first hit ends the search, so an architecture gets at most one such warning.
            if (slice.offset < End(other) && other.offset < End(slice)) {
                in.Warn("overlapping", which + " overlaps an earlier one");
                break;
            }
        }
        ReadSlice(reader, slice, budget, true);
        map.slices.push_back(std::move(slice));
    }
    // Bytes between the slices that nothing claims are the file's own gaps; past the end of everything the
    // fat header and the slices claim, they were appended: the file's overlay.
    std::vector<Span> claimed;
    for (const Region& region : file.regions) {
        claimed.push_back(InFile(region, reader.size()));
    }
    for (const Slice& slice : map.slices) {
        // The slice's extent is put in a Region so that InFile can cut it to the file, as for the
        // regions above.
        Region extent;
        extent.offset = slice.offset;
        extent.size = slice.size;
        claimed.push_back(InFile(extent, reader.size()));
    }
    std::uint64_t claimedEnd = 0;
    for (const Span& span : claimed) {
        claimedEnd = std::max(claimedEnd, span.second);
    }
    for (const Span& gap : Uncovered(std::move(claimed), 0, reader.size())) {
        // If the claims end at 9000 in a file of 10000 bytes, the gap from 9000 is the overlay,
        // while one from 5000 to 8192 is a plain gap.
        const bool appended = gap.first >= claimedEnd;
        if (budget.exhausted() || !in.Add(appended ? RegionKind::kOverlay : RegionKind::kGap,
                                          appended ? "overlay" : "", gap.first, gap.second - gap.first)) {
            break;
        }
    }
    in.Finish();
    SortRegions(file.regions);
    map.regions = std::move(file.regions);
    // Appended rather than assigned, because the budget was built with map.warnings as well.
    map.warnings.insert(map.warnings.end(), file.warnings.begin(), file.warnings.end());
    return true;
}

void ReadLayout(PieceReader& reader, FileMap& map, RecordBudget& budget) {
    const std::uint32_t big = reader.Read(0, 4).U32(0, Endian::kBig).value_or(0);
    if (IsFatMagic(big) && ReadFat(reader, map, budget)) {
        return;
    }
    Slice slice;
    slice.size = reader.size();
    ReadSlice(reader, slice, budget, false);
    map.slices.push_back(std::move(slice));
}

}  // namespace

FileMap MapSource(ByteSource& source, const std::string& path, const MapOptions& options) {
    FileMap map;
    map.path = path;
    map.size = source.Size();
    RecordBudget budget(options.maxRegions, map.warnings);
    PieceReader reader(source);
    ReadLayout(reader, map, budget);
    if (options.embedded && !reader.failed()) {
        AddEmbeddedRegions(source, map, budget, options);
    }

    // Pointers into the vectors of map, collected once the layout and the embedded regions are
    // complete: adding or sorting regions after this would leave them dangling or pointing at
    // other regions.
    std::vector<Region*> regions;
    for (Region& region : map.regions) {
        regions.push_back(&region);
    }
    for (Slice& slice : map.slices) {
        for (Region& region : slice.regions) {
            regions.push_back(&region);
        }
    }
    const bool measured = !reader.failed() && MeasureRegions(source, regions, options.bufferSize,
                                                             options.observer, map.entropy, options.reader);
    // Unchanged is asked after the last read, so that it covers the layout and the measuring pass
    // alike. On failure the map keeps its path, size, status and error, and no partial result gets
    // out.
    if (!measured || !source.Unchanged()) {
        map.status = MapStatus::kReadError;
        map.error = measured ? "the file changed while it was read" : "the file could not be read in full";
        map.entropy = 0.0;
        map.fat = false;
        map.regions.clear();
        map.slices.clear();
        map.warnings.clear();
    }
    return map;
}

FileMap MapFile(const std::string& path, const MapOptions& options) {
    OpenedSource opened = OpenFileSource(path);
    if (opened.source == nullptr) {
        FileMap map;
        map.path = path;
        map.status = opened.readError ? MapStatus::kReadError : MapStatus::kOpenError;
        map.error = opened.error;
        map.size = opened.size;
        return map;
    }
    FileMap map = MapSource(*opened.source, path, options);
    // Added only to a good map, as MapSource leaves the warnings of a failed one empty.
    if (!opened.warning.empty() && map.status == MapStatus::kOk) {
        map.warnings.push_back(opened.warning);
    }
    return map;
}

FileMap MapBytes(std::span<const std::uint8_t> bytes, const MapOptions& options) {
    const auto source = MemorySource(bytes);
    return MapSource(*source, "", options);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind left out here; the last return serves values outside the enumerators.
std::string_view KindName(RegionKind kind) {
    switch (kind) {
        case RegionKind::kHeader:
            return "header";
        case RegionKind::kTable:
            return "table";
        case RegionKind::kSection:
            return "section";
        case RegionKind::kSegment:
            return "segment";
        case RegionKind::kCertificate:
            return "certificate";
        case RegionKind::kOverlay:
            return "overlay";
        case RegionKind::kGap:
            return "gap";
        case RegionKind::kRaw:
            return "raw";
        case RegionKind::kEmbedded:
            return "embedded";
        case RegionKind::kResource:
            return "resource";
    }
    return "raw";
}

std::string_view FormatName(SliceFormat format) {
    switch (format) {
        case SliceFormat::kElf32:
            return "ELF32";
        case SliceFormat::kElf64:
            return "ELF64";
        case SliceFormat::kPe32:
            return "PE32";
        case SliceFormat::kPe32Plus:
            return "PE32+";
        case SliceFormat::kCoff:
            return "COFF";
        case SliceFormat::kMachO32:
            return "Mach-O 32";
        case SliceFormat::kMachO64:
            return "Mach-O 64";
        case SliceFormat::kJavaClass:
            return "Java class";
        case SliceFormat::kWasm:
            return "WebAssembly";
        case SliceFormat::kDex:
            return "DEX";
        case SliceFormat::kRaw:
            return "raw";
    }
    return "raw";
}

// The fallback is an error, so a value outside the enumerators is not reported as ok.
std::string_view StatusName(MapStatus status) {
    switch (status) {
        case MapStatus::kOk:
            return "ok";
        case MapStatus::kOpenError:
            return "open_error";
        case MapStatus::kReadError:
            return "read_error";
    }
    return "read_error";
}

std::string_view EndianName(Endian endian) {
    return endian == Endian::kLittle ? "little" : "big";
}

}  // namespace kestrel::formats
