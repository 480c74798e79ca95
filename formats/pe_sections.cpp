/*
 * Copies the section headers once, up to the first one cut short, so that later lookups need no
 * further reads.
 */
#include "formats/pe_sections.h"

namespace kestrel::formats {

PeSectionMap::PeSectionMap(SliceReader& in, const PeDirectory& directory) {
    for (std::uint64_t i = 0; i < directory.sections; ++i) {
        const ByteView header = in.Read(directory.sectionTable + i * 40, 40);
        if (header.size() < 40) {
            break;
        }
        Section section;
        section.address = header.U32(12).value_or(0);
        section.rawSize = header.U32(16).value_or(0);
        section.raw = header.U32(20).value_or(0);
        sections_.push_back(section);
    }
}

std::optional<std::uint64_t> PeSectionMap::ToFile(std::uint64_t rva, std::uint64_t length) const {
    for (const Section& section : sections_) {
        // Testing rva against the address first keeps the subtractions from wrapping. The first
        // match wins: with address 0x1000 and raw 0x400, rva 0x1010 gives 0x410.
        if (rva >= section.address && rva - section.address < section.rawSize &&
            length <= section.rawSize - (rva - section.address)) {
            return section.raw + (rva - section.address);
        }
    }
    return std::nullopt;
}

}  // namespace kestrel::formats
