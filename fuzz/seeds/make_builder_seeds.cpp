// Writes seeds for the reader targets with the tests' file builders: layouts no compiler here emits (PE32+,
// big-endian ELF32, overlapping and wrapping sections, a table that runs off the end; for the map big-endian
// Mach-O, a 64-bit fat header, ELF64 counts escaped into section 0), so that fuzzing starts from every branch
// of the header parsing. Usage: make_builder_seeds DIR (writes DIR/pe/*, DIR/elf/*, DIR/map_*/*).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/formats/format_writers.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/pe_builder.h"

namespace {

using kestrel::testing::Bytes;
using kestrel::testing::ElfBuilder;
using kestrel::testing::Noise;
using kestrel::testing::PeBuilder;
using kestrel::testing::Ramp;
using kestrel::testing::Repeat;

// A failed open leaves the stream in its failed state, so the write does nothing and the result is
// false without a check of its own. Binary mode keeps newline bytes in a seed from being
// translated.
bool WriteSeed(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Builds the same layout in either byte order, with the CPU type chosen to match. The segment and
// __text both name file offset 0x200 and 0x40 bytes, so the file needs content up to 0x240.
Bytes MachOSeed(bool big) {
    kestrel::testing::MachO64Writer macho(big, big ? 0x01000012 : 0x01000007);  // ppc64 or x86-64
    macho.Segment("__TEXT", 0x200, 0x40,
                  {{"__TEXT", "__text", 0x1000, 0x40, 0x200}, {"__DATA", "__bss", 0x2000, 0x80, 0, 1}});
    macho.Raw(0x2, 24);
    Bytes bytes = macho.Build();
    // The section's bytes go in after Build, at the offset the headers already name.
    kestrel::testing::PutBytes(bytes, 0x200, Noise(0x40, 3));
    return bytes;
}

// Two thin files behind one 64-bit fat header, one of each byte order. Each slice's size, 0x240,
// is where MachOSeed's content ends (0x200 + 0x40), so a change to that layout must be repeated
// here. The first slice ends at 0x340 and the second starts at 0x400, which leaves 0xC0 bytes that
// belong to neither.
Bytes Fat64Seed() {
    kestrel::testing::FieldWriter fat =
        kestrel::testing::FatFile({{0x01000012, 0x100, 0x240}, {0x01000007, 0x400, 0x240}}, true);
    // The offsets must be those given in the fat table above.
    return fat.Put(0x100, MachOSeed(true)).Put(0x400, MachOSeed(false)).bytes();
}

// An ELF header with a section count of 0 and a name table index of 0xFFFF sends the reader to
// section 0, whose size holds the real count (3) and whose link holds the real index (2). Section
// headers are 0x40 bytes each, so the three lie at 0x80, 0xC0 and 0x100.
Bytes EscapedElf64Seed() {
    kestrel::testing::FieldWriter elf;
    kestrel::testing::WriteElf64Header(elf, {.shoff = 0x80, .shnum = 0, .shstrndx = 0xFFFF});
    // The length is passed because the text starts with a NUL, at which a plain C string would
    // end. Within the 14 bytes .text starts at 1 and .names at 7, the name values used below.
    elf.Text(0x40, std::string("\0.text\0.names\0", 14));
    kestrel::testing::WriteElf64Section(elf, 0x80, {.size = 3, .link = 2});
    kestrel::testing::WriteElf64Section(elf, 0xC0,
                                        {.name = 1, .address = 0x1000, .offset = 0x40, .size = 14});
    // Section 2 is the name table itself; .text above claims the same 14 bytes at 0x40, so the two
    // overlap in the file.
    kestrel::testing::WriteElf64Section(elf, 0x100, {.name = 7, .type = 3, .offset = 0x40, .size = 14});
    return elf.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    // Each folder is the name of the harness the seed is for. In the overlapping PE seed, .a
    // covers 0x0F00 to 0x1100 and .b starts at 0x1000, so 0x100 addresses lie in both; with the
    // image base 0xFFFFF000, .b's start passes 2^32 and wraps to 0.
    const std::pair<std::filesystem::path, Bytes> seeds[] = {
        {"pe/builder_three_sections", PeBuilder()
                                          .ImageBase(0x400000)
                                          .AddSection(".text", 0x1000, 0x100, 0x200)
                                          .AddSection(".data", 0x2000, 0x80, 0x300)
                                          .AddSection(".bss", 0x3000, 0, 0)
                                          .Write(0x200, Ramp(0x100))
                                          .Write(0x300, Noise(0x80))
                                          .Build()},
        {"pe/builder_pe32_plus", PeBuilder()
                                     .ImageBase64(0x140000000ull)
                                     .SizeOfOptionalHeader(0xF0)
                                     .AddSection(".text", 0x1000, 0x100, 0x200)
                                     .Write(0x200, Noise(0x100, 7))
                                     .Build()},
        {"pe/builder_overlap_and_wrap", PeBuilder()
                                            .ImageBase(0xFFFFF000)
                                            .AddSection(".a", 0x0F00, 0x200, 0x200)
                                            .AddSection(".b", 0x1000, 0x100, 0x280)
                                            .AddSection(".cut", 0x2000, 0xFFFF0200, 0x300)
                                            .Write(0x200, Ramp(0x180))
                                            .Build()},
        {"pe/builder_table_past_end", PeBuilder()
                                          .ImageBase(0x10000)
                                          .NumberOfSections(40)
                                          .AddSection(".only", 0x1000, 0x40, 0x180)
                                          .Build()},
        {"elf/builder_little_endian",
         [] {
             ElfBuilder elf;
             elf.AddSection(".text", 0x8048000, 0x100, 0x40);
             elf.AddSection(".data", 0x8049000, 0x40, 0x140);
             elf.AddSection(".bss", 0x804A000, 0x1000, 0x180);
             return elf.Write(0x40, Ramp(0x100)).Write(0x140, Noise(0x40, 3)).Build();
         }()},
        {"elf/builder_big_endian",
         [] {
             ElfBuilder elf;
             elf.BigEndian();
             // The two sections touch in memory and in the file: .text ends at 0x10080 and offset
             // 0xC0, exactly where .rodata begins.
             elf.AddSection(".text", 0x10000, 0x80, 0x40);
             elf.AddSection(".rodata", 0x10080, 0x40, 0xC0);
             return elf.Write(0x40, Noise(0x80, 5)).Write(0xC0, Repeat(0x40, 0x11)).Build();
         }()},
        {"elf/builder_wrapping_and_unnamed",
         [] {
             ElfBuilder elf;
             // Index 0 means that the file has no section name table, so the names given below
             // cannot be looked up.
             elf.NameTableIndex(0);
             // 0xFFFFFF80 + 0x100 passes 2^32, so the section's last addresses wrap round to end
             // at 0x80.
             elf.AddSection(".wrap", 0xFFFFFF80, 0x100, 0x40);
             // Here the file offset is the extreme: 0xFFFFFF00 + 0x100 is exactly 2^32, an end
             // that 32-bit arithmetic would turn into 0.
             elf.AddSection(".past", 0x1000, 0x100, 0xFFFFFF00);
             return elf.Write(0x40, Ramp(0x100)).Build();
         }()},
        {"map_macho/builder_big_endian", MachOSeed(true)},
        {"map_macho/builder_fat64", Fat64Seed()},
        {"map_elf/builder_escaped_counts", EscapedElf64Seed()},
        {"map_dex/builder_strings.dex", kestrel::testing::DexFile()},
    };
    for (const auto& [name, bytes] : seeds) {
        // An output stream creates no folders, so the seed's own must exist before the write; one
        // that is already there is no error.
        std::filesystem::create_directories((dir / name).parent_path());
        if (!WriteSeed(dir / name, bytes)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (dir / name).c_str());
            // Stops at the first failure; seeds written before it stay on disk.
            return 1;
        }
    }
    return 0;
}
