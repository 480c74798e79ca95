/*
 * Builds small PE and ELF images in memory, and repeatable filler bytes for their sections. Both
 * builders write multi-byte fields little-endian through Put16 and Put32 and leave every field
 * they do not set at zero. BuildPe can compute its whole layout beforehand with PeDataOffset,
 * whereas BuildElf appends part after part, notes the offsets as it goes, and fills in the headers
 * that refer to them afterwards.
 */
#include "tests/cli/executable_fixtures.h"

namespace kestrel::testing {
namespace {

// Low byte first: 0x14C is stored as 4C 01. at() throws when a field would fall outside the image.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

constexpr std::size_t kPeOffset = 0x40;
constexpr std::size_t kOptionalHeaderSize = 0xE0;
// 0x18 covers the 4-byte signature and the 20-byte file header, so the table starts at 0x40 + 0x18
// + 0xE0 = 0x138.
constexpr std::size_t kPeSectionTable = kPeOffset + 0x18 + kOptionalHeaderSize;
// Section headers take 40 bytes in PE and in 32-bit ELF alike, so both builders share this.
constexpr std::size_t kHeaderSize = 40;

}  // namespace

// Data is packed without alignment. With two sections of 0x10 and 0x20 bytes, the headers end at
// 0x188, index 1 gives 0x198, and index 2, one past the last, gives 0x1B8, the size of the whole
// file.
std::uint32_t PeDataOffset(const std::vector<PeSectionSpec>& sections, std::size_t index) {
    std::size_t offset = kPeSectionTable + sections.size() * kHeaderSize;
    for (std::size_t i = 0; i < index; ++i) {
        offset += sections[i].data.size();
    }
    return static_cast<std::uint32_t>(offset);
}

Bytes BuildPe(std::uint32_t imageBase, const std::vector<PeSectionSpec>& sections) {
    Bytes image(PeDataOffset(sections, sections.size()), 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, kPeOffset);
    Put32(image, kPeOffset, 0x00004550);
    Put16(image, kPeOffset + 4, 0x14C);
    Put16(image, kPeOffset + 6, static_cast<std::uint16_t>(sections.size()));
    Put16(image, kPeOffset + 0x14, kOptionalHeaderSize);
    Put16(image, kPeOffset + 0x18, 0x10B);
    Put32(image, kPeOffset + 0x34, imageBase);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const PeSectionSpec& section = sections[i];
        const std::size_t header = kPeSectionTable + i * kHeaderSize;
        // A longer name is cut at 8 bytes; one of exactly 8 fills the field and has no terminating
        // zero.
        for (std::size_t c = 0; c < section.name.size() && c < 8; ++c) {
            image[header + c] = static_cast<std::uint8_t>(section.name[c]);
        }
        const auto size = static_cast<std::uint32_t>(section.data.size());
        Put32(image, header + 0x08, size);
        Put32(image, header + 0x0C, section.virtualAddress);
        // Zero means no claim. A false claim changes only this field: the virtual size above and
        // the bytes stored still follow the data.
        Put32(image, header + 0x10, section.claimedRawSize != 0 ? section.claimedRawSize : size);
        Put32(image, header + 0x14, PeDataOffset(sections, i));
        std::copy(section.data.begin(), section.data.end(), image.begin() + PeDataOffset(sections, i));
    }
    return image;
}

Bytes BuildElf(const std::vector<ElfSectionSpec>& sections) {
    constexpr std::size_t kElfHeaderSize = 0x34;
    Bytes file(kElfHeaderSize, 0);
    file[0] = 0x7F;
    file[1] = 'E';
    file[2] = 'L';
    file[3] = 'F';
    file[4] = 1;  // 32-bit
    file[5] = 1;  // little-endian
    file[6] = 1;
    std::vector<std::uint32_t> offsets;
    for (const ElfSectionSpec& section : sections) {
        offsets.push_back(static_cast<std::uint32_t>(file.size()));
        file.insert(file.end(), section.data.begin(), section.data.end());
    }
    // The name table: a leading zero for the null section, each name, then ".shstrtab".
    const auto nameTable = static_cast<std::uint32_t>(file.size());
    // Name offsets count from the start of the table, not of the file. If the first section is
    // ".text", it gets 1 and the next one gets 7.
    std::vector<std::uint32_t> names;
    file.push_back(0);
    for (const ElfSectionSpec& section : sections) {
        names.push_back(static_cast<std::uint32_t>(file.size()) - nameTable);
        file.insert(file.end(), section.name.begin(), section.name.end());
        file.push_back(0);
    }
    const std::uint32_t tableName = static_cast<std::uint32_t>(file.size()) - nameTable;
    const std::string shstrtab = ".shstrtab";
    file.insert(file.end(), shstrtab.begin(), shstrtab.end());
    file.push_back(0);
    const auto nameTableSize = static_cast<std::uint32_t>(file.size()) - nameTable;

    const auto headers = static_cast<std::uint32_t>(file.size());
    // Two more than the caller's sections: the null header in front and the name table's at the
    // end.
    const std::size_t count = sections.size() + 2;
    file.resize(file.size() + count * kHeaderSize, 0);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // i + 1 steps over the null header, which stays all zero.
        const std::size_t header = headers + (i + 1) * kHeaderSize;
        Put32(file, header, names[i]);
        Put32(file, header + 4, 1);  // SHT_PROGBITS
        Put32(file, header + 0x0C, sections[i].address);
        Put32(file, header + 0x10, offsets[i]);
        Put32(file, header + 0x14, static_cast<std::uint32_t>(sections[i].data.size()));
    }
    const std::size_t last = headers + (count - 1) * kHeaderSize;
    Put32(file, last, tableName);
    Put32(file, last + 4, 3);  // SHT_STRTAB
    Put32(file, last + 0x10, nameTable);
    Put32(file, last + 0x14, nameTableSize);

    // The ELF header is completed last, since the position of the section headers is known only
    // once the data and names are in place. The final field is the index of the name table's
    // header.
    Put32(file, 0x20, headers);
    Put16(file, 0x2E, kHeaderSize);
    Put16(file, 0x30, static_cast<std::uint16_t>(count));
    Put16(file, 0x32, static_cast<std::uint16_t>(count - 1));
    return file;
}

Bytes PseudoRandomBytes(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    // Seeds 0 and 1 therefore give the same bytes.
    std::uint32_t state = seed == 0 ? 1 : seed;  // xorshift stays at 0 forever
    for (std::uint8_t& byte : bytes) {
        // xorshift32: cheap, and no two runs differ.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top byte of the state is used. From seed 1 the first state is 0x42021, so the first
        // byte is 0.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

}  // namespace kestrel::testing
