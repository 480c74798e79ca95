#pragma once

#include "sources/address_map.h"
#include "sources/binary_entropy_file.h"
#include "sources/section_entropies.h"

namespace kestrel {

// A 32-bit ELF file: one row per section header, named from the section-name table; addresses are sh_addr.
class ElfEntropyFile : public BinaryEntropyFile {
  public:
    explicit ElfEntropyFile(const std::string& path, const FileAccess& access = SystemFileAccess());
    ElfEntropyFile(FromBytes, std::span<const std::uint8_t> bytes);

    bool GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity, std::uint32_t& start,
                        std::uint32_t& size, double& entropy) override;
    std::int64_t AddressToOffset(std::uint32_t address) override;

    // The extents AddressToOffset looks through, one per listed header in table order.
    std::vector<MappedExtent> MappedExtents() const;

    // The section header table: from the first 40-byte header to the end of fileData.
    ByteView sectionTable;
    std::uint16_t nameTableIndex = 0;

  private:
    struct SectionHeader {
        std::uint32_t name;
        std::uint32_t address;
        std::uint32_t offset;
        std::uint32_t size;
    };
    void ParseHeaders();
    SectionHeader HeaderAt(std::int32_t index) const;
    ByteView SectionBytes(const SectionHeader& header) const;
    // The addresses of the header at index that map, and the file bytes they map to.
    MappedExtent ExtentAt(std::int32_t index) const;
    // The header's name, at most maxLength bytes of it.
    ByteView NameOf(const SectionHeader& header, std::uint64_t maxLength) const;

    Endian endian_ = Endian::kLittle;
    SectionEntropies entropies_;
};

}  // namespace kestrel
