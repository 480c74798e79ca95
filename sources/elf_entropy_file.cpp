/*
 * Reads the section headers of a 32-bit ELF image that the base class has loaded, lists them as
 * sections and translates their addresses to file offsets. ParseHeaders runs once after loading
 * and sets endian_, sectionTable and sectionCount; the other methods decode headers on demand from
 * these through HeaderAt. Because AddressToOffset is overridden, the block requests of the base
 * class work on section addresses here.
 */
#include "sources/elf_entropy_file.h"

#include "core/wrapping.h"
#include "sources/section_name.h"
#include "sources/section_table.h"

namespace kestrel {
namespace {
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kBigEndian = 2;
}  // namespace

ElfEntropyFile::ElfEntropyFile(const std::string& path, const FileAccess& access)
    : BinaryEntropyFile(path, access) {
    // The base constructor has finished, so the bytes are in place unless status says otherwise. A
    // load error must survive, and parsing would replace it with a format error.
    if (status == kEntropyOk) {
        ParseHeaders();
    }
}

ElfEntropyFile::ElfEntropyFile(FromBytes tag, std::span<const std::uint8_t> bytes)
    : BinaryEntropyFile(tag, bytes) {
    if (status == kEntropyOk) {
        ParseHeaders();
    }
}

void ElfEntropyFile::ParseHeaders() {
    const ByteView data = Data();
    if (data.U8(0) != 0x7F || data.U8(1) != 'E' || data.U8(2) != 'L' || data.U8(3) != 'F' ||
        data.U8(4) != kClass32) {
        status = kEntropyFormatError;
        return;
    }
    // Must be set before the first multi-byte field is read. Any value other than 2 counts as
    // little-endian.
    endian_ = data.U8(5) == kBigEndian ? Endian::kBig : Endian::kLittle;
    // Fields beyond the end of the file read as 0.
    const std::uint32_t tableOffset = data.U32(0x20, endian_).value_or(0);
    sectionCount = static_cast<std::int16_t>(data.U16(0x30, endian_).value_or(0));
    nameTableIndex = data.U16(0x32, endian_).value_or(0);
    // The view has to be set before the count is checked against it in the next step.
    sectionTable = data.From(tableOffset);
    sectionCount = CountListedHeaders(sectionCount, sectionTable);
    SetTypeName(L"ELF");
}

ElfEntropyFile::SectionHeader ElfEntropyFile::HeaderAt(std::int32_t index) const {
    // Header 3 starts at byte 120 of the table, with its address at 132, file offset at 136 and
    // size at 140.
    const std::uint64_t base = static_cast<std::uint64_t>(index) * kSectionHeaderSize;
    return {sectionTable.U32(base, endian_).value_or(0), sectionTable.U32(base + 0x0C, endian_).value_or(0),
            sectionTable.U32(base + 0x10, endian_).value_or(0),
            sectionTable.U32(base + 0x14, endian_).value_or(0)};
}

ByteView ElfEntropyFile::SectionBytes(const SectionHeader& header) const {
    return Data().Clip(header.offset, header.size);
}

ByteView ElfEntropyFile::NameOf(const SectionHeader& header, std::uint64_t maxLength) const {
    // Index 0 and indices past the table (SHN_XINDEX among them) name nothing.
    if (nameTableIndex == 0 || nameTableIndex >= sectionCount) {
        return {};
    }
    // Added in 64 bits, so a large offset plus a large name index lands past the end of the file
    // instead of wrapping to its start.
    const std::uint64_t nameOffset = std::uint64_t{HeaderAt(nameTableIndex).offset} + header.name;
    // A name without its terminating zero ends at the end of the file. No more is looked at than the caller
    // can take: names of thousands of headers that all run to the end of a large file cost nothing more.
    return Data().CString(nameOffset, maxLength);
}

bool ElfEntropyFile::GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity,
                                    std::uint32_t& start, std::uint32_t& size, double& entropy) {
    if (index < 0 || index >= sectionCount) {
        return false;
    }
    const SectionHeader header = HeaderAt(index);
    // Leaves one place for the terminating zero: a capacity of 32 allows 31 bytes, and a capacity
    // of 1 or less allows none.
    const std::uint64_t fits = nameCapacity > 1 ? static_cast<std::uint64_t>(nameCapacity - 1) : 0;
    CopySectionName(NameOf(header, fits), name, nameCapacity);
    start = header.address;
    size = header.size;
    entropy = entropies_.At(index, sectionCount, Data(), [this](std::int32_t i) {
        const SectionHeader h = HeaderAt(i);
        return ByteRange{h.offset, h.size};
    });
    return true;
}

MappedExtent ElfEntropyFile::ExtentAt(std::int32_t index) const {
    const SectionHeader header = HeaderAt(index);
    // The declared size decides whether the range wraps, while only bytes present in the file are
    // mapped. A section of 0x1000 bytes at offset 0x800 of a 0x1000-byte file maps 0x800
    // addresses.
    return HeaderExtent(header.address, header.size, header.offset, SectionBytes(header).size());
}

std::vector<MappedExtent> ElfEntropyFile::MappedExtents() const {
    return ListExtents(sectionCount, [this](std::int32_t i) { return ExtentAt(i); });
}

std::int64_t ElfEntropyFile::AddressToOffset(std::uint32_t address) {
    // Uses the same ExtentAt and order as MappedExtents, so a map flattened from those extents
    // gives equal answers.
    return OffsetThroughExtents(sectionCount, address, [this](std::int32_t i) { return ExtentAt(i); });
}

}  // namespace kestrel
