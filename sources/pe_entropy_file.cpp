/*
 * Reads a PE image's headers once, during construction, and answers later questions from what they
 * leave behind: the section count, the image base and a view of the section table. No decoded rows
 * are stored: HeaderAt decodes one at each call, and the rows, entropies and address extents are
 * all built on it. A format error leaves the object in place with its status changed.
 */
#include "sources/pe_entropy_file.h"

#include "core/wrapping.h"
#include "sources/section_name.h"
#include "sources/section_table.h"

namespace kestrel {
namespace {
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
}  // namespace

PeEntropyFile::PeEntropyFile(const std::string& path, const FileAccess& access)
    : BinaryEntropyFile(path, access) {
    if (status == kEntropyOk) {
        ParseHeaders();
    }
}

PeEntropyFile::PeEntropyFile(FromBytes tag, std::span<const std::uint8_t> bytes)
    : BinaryEntropyFile(tag, bytes) {
    if (status == kEntropyOk) {
        ParseHeaders();
    }
}

void PeEntropyFile::ParseHeaders() {
    const ByteView data = Data();
    if (data.U8(0) != 'M' || data.U8(1) != 'Z') {
        status = kEntropyFormatError;
        return;
    }
    const auto peOffset = data.U32(0x3C);
    // A file shorter than 0x40 bytes has no complete field at 0x3C, so it fails here as a format
    // error.
    if (!peOffset || data.U32(*peOffset) != kPeSignature) {
        status = kEntropyFormatError;
        return;
    }
    // Widened to 64 bits so that adding field offsets to a large header offset cannot wrap.
    const std::uint64_t pe = *peOffset;
    // Fields beyond the end of the file read as 0.
    sectionCount = static_cast<std::int16_t>(data.U16(pe + 6).value_or(0));
    const std::uint16_t optionalHeaderSize = data.U16(pe + 0x14).value_or(0);
    if (data.U16(pe + 0x18) == kPe32PlusMagic) {
        // PE32+: the low half of the 64-bit ImageBase at optional header + 0x18.
        imageBase = data.U32(pe + 0x30).value_or(0);
    } else {
        imageBase = data.U32(pe + 0x34).value_or(0);
    }
    // The table follows the 0x18 bytes of signature and file header and the optional header: with
    // pe = 0x80 and an optional header of 0xE0 bytes it starts at 0x178.
    const std::uint64_t tableOffset = pe + 0x18 + optionalHeaderSize;
    sectionTable = data.From(tableOffset);
    // Needs sectionTable set first. A count of 5 with 100 bytes left becomes 2, so that each
    // listed index has a whole header.
    sectionCount = CountListedHeaders(sectionCount, sectionTable);
    SetTypeName(L"PE");
}

PeEntropyFile::SectionHeader PeEntropyFile::HeaderAt(std::int32_t index) const {
    // The index must not be negative, as the cast would make it huge. Row 2 starts at byte 80, its
    // pointerToRawData at 100.
    const std::uint64_t base = static_cast<std::uint64_t>(index) * kSectionHeaderSize;
    return {sectionTable.Clip(base, 8), sectionTable.U32(base + 0x0C).value_or(0),
            sectionTable.U32(base + 0x10).value_or(0), sectionTable.U32(base + 0x14).value_or(0)};
}

ByteView PeEntropyFile::SectionBytes(const SectionHeader& header) const {
    return Data().Clip(header.pointerToRawData, header.sizeOfRawData);
}

bool PeEntropyFile::GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity,
                                   std::uint32_t& start, std::uint32_t& size, double& entropy) {
    // A negative sectionCount refuses every index here.
    if (index < 0 || index >= sectionCount) {
        return false;
    }
    const SectionHeader header = HeaderAt(index);
    CopySectionName(header.name.CString(0, 8), name, nameCapacity);
    start = WrappingAdd(imageBase, header.virtualAddress);
    size = header.sizeOfRawData;
    // The callback decodes header i afresh because the first request asks for the ranges of all
    // listed sections, not only this one. The entropy covers just the bytes present in the file,
    // while size above stays the header's figure.
    entropy = entropies_.At(index, sectionCount, Data(), [this](std::int32_t i) {
        const SectionHeader h = HeaderAt(i);
        return ByteRange{h.pointerToRawData, h.sizeOfRawData};
    });
    return true;
}

MappedExtent PeEntropyFile::ExtentAt(std::int32_t index) const {
    const SectionHeader header = HeaderAt(index);
    // Passes both the claimed and the present length: 0x600 bytes claimed at offset 0x400 of a
    // 0x800-byte file leave 0x400 present.
    return HeaderExtent(WrappingAdd(imageBase, header.virtualAddress), header.sizeOfRawData,
                        header.pointerToRawData, SectionBytes(header).size());
}

std::vector<MappedExtent> PeEntropyFile::MappedExtents() const {
    return ListExtents(sectionCount, [this](std::int32_t i) { return ExtentAt(i); });
}

std::int64_t PeEntropyFile::AddressToOffset(std::uint32_t address) {
    return OffsetThroughExtents(sectionCount, address, [this](std::int32_t i) { return ExtentAt(i); });
}

}  // namespace kestrel
