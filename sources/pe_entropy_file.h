#pragma once

#include "sources/address_map.h"
#include "sources/binary_entropy_file.h"
#include "sources/section_entropies.h"

namespace kestrel {

// A PE image as it lies on disk: one row per section header; addresses are image base + relative address.
class PeEntropyFile : public BinaryEntropyFile {
  public:
    explicit PeEntropyFile(const std::string& path, const FileAccess& access = SystemFileAccess());
    PeEntropyFile(FromBytes, std::span<const std::uint8_t> bytes);

    bool GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity, std::uint32_t& start,
                        std::uint32_t& size, double& entropy) override;
    std::int64_t AddressToOffset(std::uint32_t address) override;

    // The extents AddressToOffset looks through, one per listed header in table order.
    std::vector<MappedExtent> MappedExtents() const;

    std::uint32_t imageBase = 0;
    // The section table: from the first 40-byte header to the end of fileData.
    ByteView sectionTable;

  private:
    struct SectionHeader {
        ByteView name;
        std::uint32_t virtualAddress;
        std::uint32_t sizeOfRawData;
        std::uint32_t pointerToRawData;
    };
    void ParseHeaders();
    SectionHeader HeaderAt(std::int32_t index) const;
    // The section's bytes that lie in the file.
    ByteView SectionBytes(const SectionHeader& header) const;
    // The addresses of the header at index that map, and the file bytes they map to.
    MappedExtent ExtentAt(std::int32_t index) const;

    SectionEntropies entropies_;
};

}  // namespace kestrel
