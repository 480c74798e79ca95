#pragma once

// Section tables made to cost a reader time, memory and output: thousands of headers over the same bytes, or
// names that never end. Built in code, a few megabytes at most.

#include <cstdint>

#include "tests/sources/elf_builder.h"
#include "tests/sources/fixture_bytes.h"
#include "tests/sources/pe_builder.h"

namespace kestrel::testing {

// A PE image or ELF file of count headers (for ELF the null header and the name table among them) at
// addresses 0x1000 apart, over data bytes of noise that start at dataOffset; header i's bytes start first(i)
// bytes into the noise and run size(i) bytes.
struct SpanningTable {
    Bytes file;
    std::uint32_t dataOffset;
};

template <typename First, typename Size>
SpanningTable HeadersOverNoise(bool pe, std::uint16_t count, std::uint32_t data, First first, Size size) {
    const std::uint32_t dataOffset = 0x1000 + 40 * std::uint32_t{count};
    if (pe) {
        PeBuilder builder;
        for (std::uint16_t i = 0; i < count; ++i) {
            builder.AddSection(".s", 0x1000 * (i + 1u), size(i), dataOffset + first(i));
        }
        return {builder.Write(dataOffset, Noise(data)).Build(), dataOffset};
    }
    ElfBuilder builder;
    builder.SectionHeaderOffset(0x100);
    for (std::uint16_t i = 0; i + 2 < count; ++i) {
        builder.AddSection(".s", 0x1000 * (i + 1u), size(i), dataOffset + first(i));
    }
    return {builder.Write(dataOffset, Noise(data)).Build(), dataOffset};
}

// An ELF file of count headers of 16 bytes each whose names all run into nameBytes bytes of 'A' without a
// terminating zero: header i's name starts i bytes into them.
inline Bytes UnterminatedNames(std::uint32_t count, std::size_t nameBytes) {
    ElfBuilder elf;
    elf.SectionHeaderOffset(0x100).NameTableOffset(0x100 + 40 * count);
    for (std::uint32_t i = 0; i + 2 < count; ++i) {
        elf.Section(elf.AddSection("", 0x1000 * (i + 1), 16, 0x100)).nameOffset = i;
    }
    return elf.Write(0x100 + 40 * count, Bytes(nameBytes, 'A')).Build();
}

}  // namespace kestrel::testing
