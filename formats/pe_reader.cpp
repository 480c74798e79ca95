// PE32 and PE32+ images and COFF objects: the headers, the section table with its sections, the COFF
// symbol and string tables, and an image's certificate table and resources (pe_resources.cpp). The overlay is
// what no region claims past the end of the headers and the sections' raw data (see gaps.cpp).
#include <algorithm>
#include <string>

#include "core/wrapping.h"
#include "formats/format_readers.h"
#include "formats/machine_names.h"
#include "formats/pe_clr.h"
#include "formats/pe_resources.h"

namespace kestrel::formats {
namespace {

constexpr std::uint64_t kDosHeader = 0x40;
constexpr std::uint64_t kCoffHeader = 20;
constexpr std::uint64_t kSectionHeader = 40;
constexpr std::uint64_t kSymbol = 18;
constexpr std::uint64_t kMaxDirectories = 16;
constexpr std::uint64_t kResourceDirectory = 2;
constexpr std::uint64_t kSecurityDirectory = 4;
constexpr std::uint64_t kClrDirectory = 14;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;

std::uint64_t Le16(ByteView view, std::uint64_t offset) {
    return view.U16(offset).value_or(0);
}
std::uint64_t Le32(ByteView view, std::uint64_t offset) {
    return view.U32(offset).value_or(0);
}

// The COFF header's fields that the rest of the reader needs.
struct CoffHeader {
    std::uint64_t machine = 0;
    std::uint64_t sections = 0;
    std::uint64_t symbolTable = 0;
    std::uint64_t symbols = 0;
    std::uint64_t optionalSize = 0;
};

CoffHeader ReadCoffHeader(ByteView header) {
    return {Le16(header, 0), Le16(header, 2), Le32(header, 8), Le32(header, 12), Le16(header, 16)};
}

// The symbol table and the string table behind it; the string table's offset, or 0 when there is none.
std::uint64_t AddSymbolTables(SliceReader& in, const CoffHeader& coff) {
    if (coff.symbolTable == 0) {
        return 0;
    }
    const std::uint64_t symbolsSize = coff.symbols * kSymbol;
    in.Add(RegionKind::kTable, "symbol table", coff.symbolTable, symbolsSize);
    const std::uint64_t strings = coff.symbolTable + symbolsSize;
    const auto size = in.Read(strings, 4).U32(0);
    if (!size) {
        in.Warn("the string table after the symbol table lies outside the file");
        return 0;
    }
    in.Add(RegionKind::kTable, "string table", strings, *size);
    return strings;
}

// A section's name: its 8 bytes up to the first zero, or "/N", the name at offset N of the string table.
std::string SectionName(SliceReader& in, ByteView header, std::uint64_t strings) {
    const std::string name = BytesAsText(header.Clip(0, 8).CString(0));
    if (strings == 0 || name.size() < 2 || name[0] != '/' ||
        !std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return name;
    }
    const std::uint64_t offset = std::stoull(name.substr(1));
    const std::uint64_t size = in.Read(strings, 4).U32(0).value_or(0);
    return offset < size ? in.Name(strings + offset, strings + size) : name;
}

struct ImageInfo {
    bool image = false;  // an image has virtual addresses; an object's sections have none
    std::uint64_t imageBase = 0;
};

// The section table and its sections; the end of the table and of the last raw data, for the overlay.
std::uint64_t AddSections(SliceReader& in, std::uint64_t table, std::uint64_t count, std::uint64_t strings,
                          const ImageInfo& info) {
    in.Add(RegionKind::kTable, "section table", table, count * kSectionHeader);
    std::uint64_t end = table + count * kSectionHeader;
    const std::uint64_t available = in.available();
    const std::uint64_t fit = table < available ? (available - table) / kSectionHeader : 0;
    if (count > fit) {
        in.Warn("section table: " + std::to_string(count) + " headers declared, " + std::to_string(fit) +
                " lie in the file");
        count = fit;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const ByteView header = in.Read(table + i * kSectionHeader, kSectionHeader);
        const std::uint64_t virtualSize = Le32(header, 8);
        const std::uint64_t virtualAddress = Le32(header, 12);
        const std::uint64_t rawSize = Le32(header, 16);
        const std::uint64_t rawPointer = Le32(header, 20);
        // A section whose raw data pointer is 0 has no bytes in the file (uninitialised data).
        const std::uint64_t size = rawPointer == 0 ? 0 : rawSize;
        SliceReader::Extent extent{std::nullopt, std::nullopt, i};
        if (info.image) {
            extent.address = WrappingAdd64(info.imageBase, virtualAddress);
            extent.vsize = virtualSize;
        }
        const std::uint64_t relocationsAt = Le32(header, 24);
        const std::uint64_t relocations = Le16(header, 32);
        // The long name's read may reuse the header's window: the header is not looked at after it.
        const std::string name = SectionName(in, header, strings);
        if (!in.Add(RegionKind::kSection, name, rawPointer, size, extent)) {
            break;
        }
        if (!info.image && relocations != 0) {
            in.Add(RegionKind::kTable, "relocations of " + name, relocationsAt, relocations * 10);
        }
        end = std::max(end, rawPointer + size);
    }
    return end;
}

// The optional header's image base and data directories, cut to its declared size and to 16 directories.
struct OptionalHeader {
    SliceFormat format = SliceFormat::kPe32;
    std::uint64_t imageBase = 0;
    std::uint64_t directories = 0;
    std::uint64_t directoriesAt = 0;  // slice offset of the first directory
};

OptionalHeader ReadOptionalHeader(SliceReader& in, std::uint64_t offset, std::uint64_t size) {
    OptionalHeader result;
    if (size == 0) {
        in.Warn("the image has no optional header");
        return result;
    }
    const ByteView header = in.Read(offset, std::min<std::uint64_t>(size, 0x200));
    const std::uint64_t magic = Le16(header, 0);
    const bool plus = magic == kPe32PlusMagic;
    if (!plus && magic != kPe32Magic) {
        in.Warn("optional header magic " + HexName(magic) + " is neither PE32 nor PE32+; read as PE32");
    }
    result.format = plus ? SliceFormat::kPe32Plus : SliceFormat::kPe32;
    const std::uint64_t baseAt = plus ? 24 : 28;
    const std::uint64_t countAt = plus ? 108 : 92;
    const std::uint64_t baseWidth = plus ? 8 : 4;
    if (size < baseAt + baseWidth || header.size() < baseAt + baseWidth) {
        in.Warn("the optional header ends before ImageBase; addresses are relative");
        return result;
    }
    result.imageBase = plus ? header.U64(baseAt).value_or(0) : Le32(header, baseAt);
    if (size < countAt + 4 || header.size() < countAt + 4) {
        in.Warn("the optional header ends before NumberOfRvaAndSizes; no data directories");
        return result;
    }
    const std::uint64_t declared = Le32(header, countAt);
    const std::uint64_t room = (size - (countAt + 4)) / 8;
    result.directories = std::min({declared, kMaxDirectories, room});
    if (result.directories < declared) {
        in.Warn("NumberOfRvaAndSizes " + std::to_string(declared) + " cut to " +
                std::to_string(result.directories) + " by the optional header's size and the 16 directories");
    }
    result.directoriesAt = offset + countAt + 4;
    return result;
}

void AddCertificate(SliceReader& in, const OptionalHeader& optional, std::uint64_t sectionsEnd) {
    if (optional.directories <= kSecurityDirectory) {
        return;
    }
    const ByteView entry = in.Read(optional.directoriesAt + kSecurityDirectory * 8, 8);
    // The security directory holds a file offset, not an address.
    const std::uint64_t offset = Le32(entry, 0);
    const std::uint64_t size = Le32(entry, 4);
    if (offset == 0 && size == 0) {
        return;
    }
    if (offset > in.available() || size > in.available() - offset) {
        in.Warn("the certificate table passes the end of the file");
    }
    if (offset < sectionsEnd) {
        in.Warn("the certificate table overlaps the headers or the sections' raw data");
    }
    // WIN_CERTIFICATE: dwLength, wRevision 2.0, wCertificateType PKCS_SIGNED_DATA, then the DER of the
    // signature, a SEQUENCE with a long length that fits in dwLength.
    const ByteView head = in.Read(offset, 12);
    const std::uint64_t length = Le32(head, 0);
    const bool der = head.size() == 12 && head.U8(8) == 0x30 && (head.U8(9).value_or(0) & 0xFC) == 0x80;
    const bool signature =
        der && length >= 12 && length <= size && head.U16(4) == 0x0200 && head.U16(6) == 0x0002;
    const std::size_t listed = in.slice().regions.size();
    if (in.Add(RegionKind::kCertificate, "certificate table", offset, size) &&
        in.slice().regions.size() > listed) {
        in.slice().regions.back().signatureShape = signature;
    }
}

}  // namespace

void ReadPe(SliceReader& in) {
    const ByteView dos = in.Read(0, kDosHeader);
    if (dos.size() < kDosHeader) {
        in.Fail("MZ file shorter than a DOS header");
        return;
    }
    const std::uint64_t peOffset = Le32(dos, 0x3C);
    const ByteView pe = in.Read(peOffset, 4 + kCoffHeader);
    if (pe.size() < 4 || Le32(pe, 0) != 0x00004550) {
        in.Fail("MZ file without a PE signature at " + HexName(peOffset) + " (a DOS program)");
        return;
    }
    if (pe.size() < 4 + kCoffHeader) {
        in.Fail("PE header cut by the end of the file");
        return;
    }
    const CoffHeader coff = ReadCoffHeader(pe.Clip(4, kCoffHeader));
    const std::uint64_t optionalOffset = peOffset + 4 + kCoffHeader;
    Slice& slice = in.slice();
    slice.endian = Endian::kLittle;
    slice.machine = CoffMachineName(coff.machine);
    const OptionalHeader optional = ReadOptionalHeader(in, optionalOffset, coff.optionalSize);
    slice.format = optional.format;

    in.Add(RegionKind::kHeader, "DOS header", 0, kDosHeader);
    if (peOffset > kDosHeader) {
        in.Add(RegionKind::kHeader, "DOS stub", kDosHeader, peOffset - kDosHeader);
    }
    in.Add(RegionKind::kHeader, "PE header", peOffset, 4 + kCoffHeader);
    if (coff.optionalSize > 0) {
        in.Add(RegionKind::kHeader, "optional header", optionalOffset, coff.optionalSize);
    }
    const std::uint64_t strings = AddSymbolTables(in, coff);
    const std::uint64_t sectionsEnd = AddSections(in, optionalOffset + coff.optionalSize, coff.sections,
                                                  strings, {true, optional.imageBase});
    AddCertificate(in, optional, sectionsEnd);
    if (optional.directories > kResourceDirectory) {
        const ByteView entry = in.Read(optional.directoriesAt + kResourceDirectory * 8, 8);
        AddResources(in, {Le32(entry, 0), Le32(entry, 4), optionalOffset + coff.optionalSize, coff.sections,
                          optional.imageBase});
    }
    if (optional.directories > kClrDirectory) {
        const ByteView entry = in.Read(optional.directoriesAt + kClrDirectory * 8, 8);
        AddClrData(in, {Le32(entry, 0), Le32(entry, 4), optionalOffset + coff.optionalSize, coff.sections,
                        optional.imageBase});
    }
    in.SetOverlayFrom(sectionsEnd);
}

bool LooksLikeCoff(SliceReader& in) {
    const ByteView header = in.Read(0, kCoffHeader);
    if (header.size() < kCoffHeader) {
        return false;
    }
    const CoffHeader coff = ReadCoffHeader(header);
    const std::uint64_t tableEnd = kCoffHeader + coff.sections * kSectionHeader;
    return IsKnownCoffMachine(coff.machine) && coff.optionalSize == 0 && coff.sections > 0 &&
           tableEnd <= in.available();
}

void ReadCoff(SliceReader& in) {
    const CoffHeader coff = ReadCoffHeader(in.Read(0, kCoffHeader));
    Slice& slice = in.slice();
    slice.format = SliceFormat::kCoff;
    slice.endian = Endian::kLittle;
    slice.machine = CoffMachineName(coff.machine);
    in.Add(RegionKind::kHeader, "COFF header", 0, kCoffHeader);
    const std::uint64_t strings = AddSymbolTables(in, coff);
    AddSections(in, kCoffHeader, coff.sections, strings, {});
}

}  // namespace kestrel::formats
