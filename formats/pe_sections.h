#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/slice_reader.h"

namespace kestrel::formats {

// Where a PE image's data directory points (an RVA and a size), and what places its addresses in the file.
struct PeDirectory {
    std::uint64_t rva = 0;
    std::uint64_t size = 0;
    std::uint64_t sectionTable = 0;  // slice offset of the section table
    std::uint64_t sections = 0;
    std::uint64_t imageBase = 0;  // the directory's addresses are the image base plus their RVA
};

// A PE image's sections as the file places them: RVAs to slice offsets through each section's raw data.
class PeSectionMap {
  public:
    PeSectionMap(SliceReader& in, const PeDirectory& directory);
    // The slice offset of [rva, rva + length), where one section's raw data holds all of it.
    std::optional<std::uint64_t> ToFile(std::uint64_t rva, std::uint64_t length) const;

  private:
    struct Section {
        std::uint64_t address = 0;
        std::uint64_t raw = 0;
        std::uint64_t rawSize = 0;
    };
    std::vector<Section> sections_;
};

}  // namespace kestrel::formats
