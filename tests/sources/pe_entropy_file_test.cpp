// The PE source over a well-formed image. Damaged and hostile images (no sections, negative counts,
// overlapping sections, 8-byte names, wrapping ranges, PE32+) are in malformed_file_test.cpp.

#include "sources/pe_entropy_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sources/pe_builder.h"
#include "tests/sources/section_rows.h"

namespace kestrel::testing {
namespace {

// .text has 0x200 bytes in the file at 0x400 and 0x100 more in memory only; .rdata 0x100 bytes at 0x600;
// .bss none.
Bytes Image() {
    PeBuilder pe;
    pe.ImageBase(0x400000)
        .AddSection(".text", 0x1000, 0x200, 0x400)
        .AddSection(".rdata", 0x2000, 0x100, 0x600)
        .AddSection(".bss", 0x3000, 0, 0)
        .Write(0x400, Ramp(0x200))
        .Write(0x600, Ramp(0x100, 4));
    pe.Section(0).virtualSize = 0x300;
    pe.Section(2).virtualSize = 0x80;
    return pe.Build();
}

TEST(PeEntropyFile, ListsTheSectionTableAtImageBasePlusRva) {
    PeEntropyFile source(FromBytes{}, Image());
    ASSERT_EQ(source.status, kEntropyOk);
    EXPECT_EQ(source.imageBase, 0x400000u);
    EXPECT_EQ(source.sectionCount, 3);
    EXPECT_EQ(ListSections(source), (std::vector<SectionRow>{{L".text", 0x401000, 0x200, 8.0},
                                                             {L".rdata", 0x402000, 0x100, 2.0},
                                                             {L".bss", 0x403000, 0, 0.0}}));
}

TEST(PeEntropyFile, OnlyTheSectionsBytesInTheFileHaveAddresses) {
    PeEntropyFile source(FromBytes{}, Image());
    struct Row {
        std::uint32_t address;
        std::int64_t offset;
    };
    const Row rows[] = {
        {0x400000, -1},    {0x400FFF, -1},                                     // the headers
        {0x401000, 0x400}, {0x4011FF, 0x5FF}, {0x401200, -1}, {0x4012FF, -1},  // .text's memory-only tail
        {0x402000, 0x600}, {0x4020FF, 0x6FF}, {0x402100, -1}, {0x403000, -1},  // .bss
        {0x1000, -1},      {0xFFFFFFFF, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(source.AddressToOffset(row.address), row.offset) << std::hex << row.address;
    }
}

TEST(PeEntropyFile, BlocksReadSectionBytes) {
    PeEntropyFile source(FromBytes{}, Image());
    EXPECT_EQ(source.CalcEntropy(0x401000, 0x200), 8.0);
    EXPECT_EQ(source.status, kEntropyOk);
    EXPECT_EQ(source.CalcEntropy(0x4010F0, 0x20), 5.0);  // 32 different bytes
    // Into the memory-only tail.
    EXPECT_EQ(source.CalcEntropy(0x401100, 0x101), 0.0);
    EXPECT_EQ(source.status, kEntropyRangeError);
}

TEST(PeEntropyFile, NamesAreCutToTheCallersBuffer) {
    PeEntropyFile source(FromBytes{}, Image());
    struct Row {
        std::int16_t capacity;
        std::wstring name;
    };
    for (const Row& row :
         {Row{32, L".rdata"}, Row{7, L".rdata"}, Row{6, L".rdat"}, Row{1, L""}, Row{0, L"~~~~"}}) {
        wchar_t name[8] = {L'~', L'~', L'~', L'~', L'\0'};
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        double entropy = 0.0;
        EXPECT_TRUE(source.GetSectionInfo(1, name, row.capacity, start, size, entropy));
        EXPECT_EQ(std::wstring(name), row.name) << row.capacity;
        EXPECT_EQ(start, 0x402000u);
    }
}

}  // namespace
}  // namespace kestrel::testing
