// The ELF source over a well-formed file. Damaged and hostile files (other classes, big-endian, tables and
// names past the end, negative counts, .bss past the end) are in malformed_file_test.cpp.

#include "sources/elf_entropy_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/byte_entropy.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/section_rows.h"

namespace kestrel::testing {
namespace {

// As a linker lays it out: .text at 0x8048000 with bytes at 0x100; .bss (no file bytes) at 0x8049000 whose
// sh_offset is where the next section's bytes start; .comment and .symtab without an address; the names.
struct Layout {
    Bytes file;
    std::uint16_t nameTable;
};

Layout File() {
    ElfBuilder elf;
    elf.AddSection(".text", 0x8048000, 0x100, 0x100);
    elf.AddSection(".bss", 0x8049000, 0x40, 0x200);
    elf.AddSection(".comment", 0, 0x20, 0x200);
    elf.AddSection(".symtab", 0, 0x40, 0x220);
    elf.Write(0x100, Ramp(0x100)).Write(0x200, Ramp(0x20, 2)).Write(0x220, Ramp(0x40, 16));
    return {elf.Build(), elf.NameTableHeaderIndex()};
}

TEST(ElfEntropyFile, ListsEveryHeaderFromTheNullOneOn) {
    const Layout layout = File();
    ElfEntropyFile source(FromBytes{}, layout.file);
    ASSERT_EQ(source.status, kEntropyOk);
    EXPECT_EQ(source.sectionCount, 6);
    EXPECT_EQ(source.nameTableIndex, layout.nameTable);
    const std::vector<SectionRow> rows = ListSections(source);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (SectionRow{L"", 0, 0, 0.0}));
    EXPECT_EQ(rows[1], (SectionRow{L".text", 0x8048000, 0x100, 8.0}));
    // .bss measures the file bytes from its sh_offset: those of .comment and the first of .symtab.
    EXPECT_EQ(rows[2].name, L".bss");
    EXPECT_EQ(rows[2].start, 0x8049000u);
    EXPECT_EQ(rows[2].size, 0x40u);
    EXPECT_EQ(rows[2].entropy,
              ByteEntropy(ByteView(layout.file.data(), layout.file.size()).Clip(0x200, 0x40)));
    EXPECT_EQ(rows[3], (SectionRow{L".comment", 0, 0x20, 1.0}));
    EXPECT_EQ(rows[4], (SectionRow{L".symtab", 0, 0x40, 4.0}));
    EXPECT_EQ(rows[5].name, L".shstrtab");
    EXPECT_EQ(rows[5].start, 0u);
}

TEST(ElfEntropyFile, FirstHeaderInTableOrderHoldingTheAddressMapsIt) {
    ElfEntropyFile source(FromBytes{}, File().file);
    struct Row {
        std::uint32_t address;
        std::int64_t offset;
    };
    const Row rows[] = {
        {0x8048000, 0x100}, {0x80480FF, 0x1FF}, {0x8048100, -1},
        {0x8049000, 0x200}, {0x804903F, 0x23F}, {0x8049040, -1},  // .bss, through its file bytes
        {0x0, 0x200},       {0x1F, 0x21F},                        // .comment before .symtab
        {0x20, 0x240},      {0x3F, 0x25F},                        // only .symtab is that long
    };
    for (const Row& row : rows) {
        EXPECT_EQ(source.AddressToOffset(row.address), row.offset) << std::hex << row.address;
    }
}

TEST(ElfEntropyFile, NoSectionHeadersListNothing) {
    ElfEntropyFile source(FromBytes{}, ElfBuilder().SectionCount(0).Build());
    ASSERT_EQ(source.status, kEntropyOk);
    EXPECT_TRUE(ListSections(source).empty());
    EXPECT_EQ(source.AddressToOffset(0), -1);
}

}  // namespace
}  // namespace kestrel::testing
