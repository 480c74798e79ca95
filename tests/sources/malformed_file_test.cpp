// Hostile PE and ELF files: the inputs that have crashed or fooled other readers, one small fixture each, and
// what the sources make of them. Each case names its row in docs/malformed-files.md.
//
// Rows covered elsewhere: 2 (directories, FIFOs, devices, unreadable files) and 3 (files of 4 GiB or more)
// need the file system or the file-access seam, in file_access_test.cpp; row 6's escaping of names in text
// output belongs to kestrel-cli and is tested there; row 26 shows as a table identical to the baseline's.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_entropy.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/section_rows.h"

namespace kestrel::testing {
namespace {

enum class Format { kPe, kElf };

// An address and the file offset it must map to (-1: none).
struct Probe {
    std::uint32_t address;
    std::int64_t offset;
};

// A block and what CalcEntropy makes of it: the entropy of the file bytes [offset, offset + length) of the
// block's first byte, or kEntropyRangeError (then DrawGraph and DeepAnalyze fail as well).
struct BlockCheck {
    std::uint32_t address;
    std::uint32_t length;
    std::optional<std::uint64_t> offset;
};

struct MalformedCase {
    std::string name;
    int row;  // in docs/malformed-files.md
    Format format;
    Bytes file;
    EntropyStatus status = kEntropyOk;
    std::vector<SectionRow> rows;
    std::vector<Probe> probes;
    std::vector<BlockCheck> blocks;
    std::optional<std::uint32_t> imageBase;  // PE only
};

void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

double EntropyOf(const Bytes& file, std::uint64_t offset, std::uint64_t length) {
    return ByteEntropy(ByteView(file.data(), file.size()).Clip(offset, length));
}

MalformedCase Pe(std::string name, int row, Bytes file, EntropyStatus status = kEntropyOk) {
    MalformedCase c;
    c.name = std::move(name);
    c.row = row;
    c.format = Format::kPe;
    c.file = std::move(file);
    c.status = status;
    return c;
}

MalformedCase Elf(std::string name, int row, Bytes file, EntropyStatus status = kEntropyOk) {
    MalformedCase c = Pe(std::move(name), row, std::move(file), status);
    c.format = Format::kElf;
    return c;
}

MalformedCase With(MalformedCase c, std::vector<SectionRow> rows, std::vector<Probe> probes = {}) {
    c.rows = std::move(rows);
    c.probes = std::move(probes);
    return c;
}

// The PE fixtures share an image base of 0x400000, a first section at RVA 0x1000 and section data from 0x400.
PeBuilder OneSection(std::string name, std::uint32_t size, std::uint32_t pointer) {
    return std::move(PeBuilder().ImageBase(0x400000).AddSection(std::move(name), 0x1000, size, pointer));
}

std::vector<MalformedCase> PeCases() {
    std::vector<MalformedCase> cases;
    const auto add = [&](MalformedCase c) { cases.push_back(std::move(c)); };

    add(Pe("EmptyFile", 1, {}, kEntropyFormatError));
    add(Pe("OnlyM", 1, {'M'}, kEntropyFormatError));
    add(Pe("OnlyMZ", 1, {'M', 'Z'}, kEntropyFormatError));
    add(Pe("EndsInsideELfanew", 1, PeBuilder().DosOnly().Resize(0x3F).Build(), kEntropyFormatError));

    {
        const Bytes file = OneSection(".wrap", 0x200, 0xFFFFFF00).Write(0x400, Ramp(0x100)).Build();
        add(With(Pe("RawDataWrapsPast4GiB", 4, file), {{L".wrap", 0x401000, 0x200, 0.0}},
                 {{0x401000, -1}, {0x4011FF, -1}}));
    }
    {
        PeBuilder pe = OneSection(".end", 0, 0x500);
        const Bytes file = pe.Write(0x400, Ramp(0x100)).Build();  // ends at 0x500
        add(With(Pe("EmptyRangeAtTheEnd", 5, file), {{L".end", 0x401000, 0, 0.0}}, {{0x401000, -1}}));
    }
    add(With(Pe("NameOfControlAndHighBytes", 6,
                OneSection("\x01\x1B[2J\x7F\x80\xFF", 0x100, 0x400).Write(0x400, Ramp(0x100)).Build()),
             {{L"\x01\x1B[2J\x7F\x80\xFF", 0x401000, 0x100, 8.0}}));

    add(Pe("ELfanewAtTheEnd", 7, PeBuilder().DosOnly().PeOffset(0x40).Build(), kEntropyFormatError));
    add(Pe("ELfanewPastTheEnd", 7, PeBuilder().DosOnly().PeOffset(0x1000).Build(), kEntropyFormatError));
    add(Pe("ELfanewNearly4GiB", 7, PeBuilder().DosOnly().PeOffset(0xFFFFFFFC).Build(), kEntropyFormatError));
    add(Pe("ELfanewWithTwoBytesBehind", 7, PeBuilder().Resize(0x42).Build(), kEntropyFormatError));

    add(With(Pe("FoldedHeaders", 8,
                OneSection(".text", 0x100, 0x400).PeOffset(4).Write(0x400, Ramp(0x100)).Build()),
             {{L".text", 0x401000, 0x100, 8.0}}, {{0x401000, 0x400}}));

    {
        Bytes dos = PeBuilder().DosOnly().Build();
        const std::string stub = "This program cannot be run in DOS mode.";
        dos.insert(dos.end(), stub.begin(), stub.end());
        add(Pe("DosProgram", 9, dos, kEntropyFormatError));
        add(Pe("SignatureNotPE00", 9, PeBuilder().PeSignature(0x01004550).Build(), kEntropyFormatError));
    }

    {
        MalformedCase c =
            Pe("EndsAfterTheSignature", 10, OneSection(".text", 0x100, 0x400).Resize(0x44).Build());
        c.imageBase = 0;
        add(c);
        add(Pe("EndsAfterNumberOfSections", 10, OneSection(".text", 0x100, 0x400).Resize(0x48).Build()));
        MalformedCase inBase =
            Pe("EndsInsideImageBase", 10, OneSection(".text", 0x100, 0x400).Resize(0x40 + 0x36).Build());
        inBase.imageBase = 0;
        add(inBase);
    }

    {
        MalformedCase c = With(Pe("Pe32Plus", 11,
                                  PeBuilder()
                                      .ImageBase64(0x0000000140000000)
                                      .SizeOfOptionalHeader(0xF0)
                                      .AddSection(".text", 0x1000, 0x100, 0x400)
                                      .Write(0x400, Ramp(0x100))
                                      .Build()),
                               {{L".text", 0x40001000, 0x100, 8.0}}, {{0x40001000, 0x400}});
        c.imageBase = 0x40000000;
        add(c);
    }

    // With no optional header the table lies where it would be. ImageBase is still read at +0x34, which is
    // now a field of the section header (PointerToRelocations, 0).
    add(With(Pe("NoOptionalHeader", 12,
                OneSection(".text", 0x100, 0x400).SizeOfOptionalHeader(0).Write(0x400, Ramp(0x100)).Build()),
             {{L".text", 0x1000, 0x100, 8.0}}, {{0x10FF, 0x4FF}, {0x4010FF, -1}}));
    add(With(
        Pe("OptionalHeaderIntoTheOverlay", 12,
           OneSection(".text", 0x100, 0x400).SizeOfOptionalHeader(0x1000).Write(0x400, Ramp(0x100)).Build()),
        {{L".text", 0x401000, 0x100, 8.0}}, {{0x401000, 0x400}}));

    add(With(Pe("NoSections", 13,
                OneSection(".text", 0x100, 0x400).NumberOfSections(0).Write(0x400, Ramp(0x100)).Build()),
             {}, {{0x401000, -1}, {0x400000, -1}}));

    for (const std::uint16_t count : {std::uint16_t{0x8000}, std::uint16_t{0xFFFF}}) {
        const Bytes file = OneSection(".text", 0x100, 0x400)
                               .AddSection(".data", 0x2000, 0x100, 0x500)
                               .NumberOfSections(count)
                               .Write(0x400, Ramp(0x200))
                               .Build();
        add(With(Pe("NegativeSectionCount" + std::to_string(count), 14, file), {},
                 {{0x401000, -1}, {0x402000, -1}}));
    }

    {
        // The table lies in the overlay at 0x600; the file ends 20 bytes into its third header.
        const Bytes file = OneSection(".a", 0x100, 0x400)
                               .AddSection(".b", 0x2000, 0x100, 0x500)
                               .AddSection(".c", 0x3000, 0x100, 0x400)
                               .SizeOfOptionalHeader(0x600 - 0x58)
                               .Write(0x400, Ramp(0x100))
                               .Write(0x500, Repeat(0x100, 7))
                               .Resize(0x600 + 2 * 40 + 20)
                               .Build();
        add(With(Pe("TableRunsPastTheEnd", 15, file),
                 {{L".a", 0x401000, 0x100, 8.0}, {L".b", 0x402000, 0x100, 0.0}}, {{0x403000, -1}}));
    }

    add(With(Pe("RawDataAtTheEnd", 16, OneSection(".late", 0x100, 0x500).Write(0x400, Ramp(0x100)).Build()),
             {{L".late", 0x401000, 0x100, 0.0}}, {{0x401000, -1}}));
    add(With(
        Pe("RawDataPastTheEnd", 16, OneSection(".late", 0x100, 0x9000).Write(0x400, Ramp(0x100)).Build()),
        {{L".late", 0x401000, 0x100, 0.0}}, {{0x401000, -1}}));

    {
        PeBuilder huge = OneSection(".huge", 0xFFFF0200, 0x400).ImageBase(0);
        add(With(Pe("HugeSizeOfRawData", 17, huge.Write(0x400, Ramp(0x100)).Build()),
                 {{L".huge", 0x1000, 0xFFFF0200, 8.0}}, {{0x1000, 0x400}, {0x10FF, 0x4FF}, {0x1100, -1}}));
        PeBuilder wraps = PeBuilder().ImageBase(0).AddSection(".wrap", 0x100, 0xFFFFFD00, 0x400);
        add(With(Pe("PointerPlusSizeWraps", 17, wraps.Write(0x400, Ramp(0x100)).Build()),
                 {{L".wrap", 0x100, 0xFFFFFD00, 8.0}}, {{0x100, 0x400}, {0x1FF, 0x4FF}, {0x200, -1}}));
    }

    add(With(Pe("SizeOfRawDataZero", 18,
                OneSection(".bss", 0, 0)
                    .AddSection(".text", 0x2000, 0x100, 0x400)
                    .Write(0x400, Ramp(0x100))
                    .Build()),
             {{L".bss", 0x401000, 0, 0.0}, {L".text", 0x402000, 0x100, 8.0}}, {{0x401000, -1}}));

    {
        const Bytes data = Ramp(0x600);
        add(With(Pe("OverlappingSections", 19,
                    OneSection(".a", 0x200, 0x400)
                        .AddSection(".b", 0x1100, 0x200, 0x800)
                        .Write(0x400, data)
                        .Build()),
                 {{L".a", 0x401000, 0x200, 8.0}, {L".b", 0x401100, 0x200, 8.0}},
                 {{0x401150, 0x550}, {0x401250, 0x950}}));
        add(With(Pe("DuplicatedSections", 19,
                    OneSection(".a", 0x100, 0x400)
                        .AddSection(".a", 0x1000, 0x100, 0x600)
                        .Write(0x400, data)
                        .Build()),
                 {{L".a", 0x401000, 0x100, 8.0}, {L".a", 0x401000, 0x100, 8.0}}, {{0x401080, 0x480}}));
        // The first header's bytes lie past the end, so the address falls through to the second.
        add(With(Pe("FirstOverlapHasNoBytes", 19,
                    OneSection(".gone", 0x100, 0x10000)
                        .AddSection(".here", 0x1000, 0x100, 0x400)
                        .Write(0x400, data)
                        .Build()),
                 {{L".gone", 0x401000, 0x100, 0.0}, {L".here", 0x401000, 0x100, 8.0}}, {{0x401080, 0x480}}));
    }

    {
        PeBuilder pe = OneSection(".textbss", 0x100, 0x400);
        pe.Section(0).virtualSize = 0x41414141;  // "AAAA" right after the name
        add(With(Pe("EightByteName", 20, pe.Write(0x400, Ramp(0x100)).Build()),
                 {{L".textbss", 0x401000, 0x100, 8.0}}));
    }

    add(With(Pe("ImageBasePlusRvaWraps", 21,
                OneSection(".text", 0x100, 0x400).ImageBase(0xFFFFF000).Write(0x400, Ramp(0x100)).Build()),
             {{L".text", 0x00000000, 0x100, 8.0}}, {{0x0, 0x400}, {0xFF, 0x4FF}}));
    {
        PeBuilder pe = PeBuilder().ImageBase(0x400000).AddSection(".top", 0xFFBFF000, 0x2000, 0x400);
        add(With(Pe("RangeEndWraps", 21, pe.Write(0x400, Ramp(0x2000)).Build()),
                 {{L".top", 0xFFFFF000, 0x2000, 8.0}}, {{0xFFFFF000, -1}, {0xFFFFFFFF, -1}, {0x0, -1}}));
        PeBuilder exact = PeBuilder().ImageBase(0x400000).AddSection(".top", 0xFFBFF000, 0x1000, 0x400);
        add(With(Pe("RangeEndsAt4GiB", 21, exact.Write(0x400, Ramp(0x1000)).Build()),
                 {{L".top", 0xFFFFF000, 0x1000, 8.0}}, {{0xFFFFF000, -1}, {0xFFFFFFFF, -1}}));
    }

    {
        // .a's 0x100 bytes lie at 0x200 and .b's at 0x400: the file layout is looser than the address layout.
        // A block from .a into .b measures the file bytes that follow .a's first offset.
        const Bytes file = OneSection(".a", 0x100, 0x200)
                               .AddSection(".b", 0x1100, 0x100, 0x400)
                               .Write(0x200, Ramp(0x100))
                               .Write(0x300, Repeat(0x200, 0))
                               .Build();  // ends at 0x500
        MalformedCase c = With(Pe("BlockAcrossALooserLayout", 33, file),
                               {{L".a", 0x401000, 0x100, 8.0}, {L".b", 0x401100, 0x100, 0.0}});
        c.blocks = {{0x401080, 0x100, 0x280}, {0x401000, 0x200, 0x200}, {0x401000, 0x201, std::nullopt}};
        add(c);
    }
    {
        // Swapped: .a's bytes lie at the end of the file, .b's before them. Both ends of a block across them
        // map, but its run from .a's offset passes the end of the file.
        const Bytes file = OneSection(".a", 0x100, 0x400)
                               .AddSection(".b", 0x1100, 0x100, 0x200)
                               .Write(0x200, Ramp(0x300))
                               .Build();  // ends at 0x500
        MalformedCase c = With(Pe("BlockRunPassesTheEnd", 33, file),
                               {{L".a", 0x401000, 0x100, 8.0}, {L".b", 0x401100, 0x100, 8.0}},
                               {{0x401000, 0x400}, {0x4011FF, 0x2FF}});
        c.blocks = {{0x401000, 0x100, 0x400},
                    {0x401000, 0x200, std::nullopt},
                    {0x4010F0, 0x11, std::nullopt},
                    {0x401080, 0x100, std::nullopt}};
        add(c);
    }
    return cases;
}

// The ELF fixtures' usual shape: the null header, ".text" at 0x8048000 with 0x100 bytes at 0x100, and the
// name table.
ElfBuilder WithText(ElfBuilder elf = {}) {
    elf.AddSection(".text", 0x8048000, 0x100, 0x100);
    elf.Write(0x100, Ramp(0x100));
    return elf;
}

std::vector<MalformedCase> ElfCases() {
    std::vector<MalformedCase> cases;
    const auto add = [&](MalformedCase c) { cases.push_back(std::move(c)); };
    const SectionRow null{L"", 0, 0, 0.0};
    const auto names = [](const Bytes& file) {
        // The name table of WithText: its bytes follow the data at 0x200.
        return SectionRow{L".shstrtab", 0, 17, EntropyOf(file, 0x200, 17)};
    };

    add(Elf("EmptyFile", 1, {}, kEntropyFormatError));
    add(Elf("OnlyTheMagic", 1, {0x7F, 'E', 'L', 'F'}, kEntropyFormatError));
    add(Elf("OnlyTheIdentityUpToTheClass", 1, {0x7F, 'E', 'L', 'F', 1}));
    // e_shoff 0 makes the header itself a section header that fits; e_shnum's high byte is missing.
    add(Elf("EndsInsideTheSectionCount", 1,
            ElfBuilder().SectionHeaderOffset(0).SectionCount(1).Resize(0x31).Build()));

    {
        ElfBuilder elf = WithText();
        elf.Section(1).offset = 0xFFFFFF00;
        elf.Section(1).size = 0x200;
        const Bytes file = elf.Build();
        add(With(Elf("SectionWrapsPast4GiB", 4, file), {null, {L".text", 0x8048000, 0x200, 0.0}, names(file)},
                 {{0x8048000, -1}, {0x80481FF, -1}}));
    }
    {
        ElfBuilder elf = WithText();
        const std::uint16_t end = elf.AddSection(".end", 0x8049000, 0, 0);
        elf.Section(end).offset = static_cast<std::uint32_t>(elf.Build().size());
        const Bytes file = elf.Build();
        add(With(Elf("EmptyRangeAtTheEnd", 5, file),
                 {null,
                  {L".text", 0x8048000, 0x100, 8.0},
                  {L".end", 0x8049000, 0, 0.0},
                  {L".shstrtab", 0, 22, EntropyOf(file, 0x200, 22)}},
                 {{0x8049000, -1}}));
    }
    {
        ElfBuilder elf;
        elf.AddSection("\x01\x1B[2J\x7F\x80\xFF\xC3\xA9", 0x8048000, 0x100, 0x100);
        const Bytes file = elf.Write(0x100, Ramp(0x100)).Build();
        add(With(Elf("NameOfControlAndHighBytes", 6, file),
                 {null,
                  {L"\x01\x1B[2J\x7F\x80\xFF\xC3\xA9", 0x8048000, 0x100, 8.0},
                  {L".shstrtab", 0, 22, EntropyOf(file, 0x200, 22)}}));
    }

    for (const std::uint8_t elfClass : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{3}}) {
        add(Elf("Class" + std::to_string(elfClass), 22, WithText().Class(elfClass).Build(),
                kEntropyFormatError));
    }
    add(Elf("MagicWrong", 22, WithText().Magic({0x7F, 'E', 'L', 'G'}).Build(), kEntropyFormatError));

    {
        ElfBuilder elf;
        elf.BigEndian();
        const Bytes file = WithText(elf).Build();
        add(With(Elf("BigEndian", 23, file), {null, {L".text", 0x8048000, 0x100, 8.0}, names(file)},
                 {{0x8048000, 0x100}, {0x80480FF, 0x1FF}, {0x8048100, -1}}));
    }

    add(With(Elf("NoTableAtOffsetZero", 24,
                 ElfBuilder().WithoutNameTable().SectionHeaderOffset(0).SectionCount(0).Build()),
             {}, {{0, -1}}));

    // The file ends with the name table, at 0x211.
    add(With(
        Elf("TableOffsetPastTheEnd", 25, WithText().SectionHeaderOffset(0xFFFFFFF0).Resize(0x211).Build()),
        {}, {{0x8048000, -1}}));
    add(With(Elf("TableOffsetWraps", 25,
                 WithText().SectionHeaderOffset(0xFFFFFFD8).SectionCount(2).Resize(0x211).Build()),
             {}, {{0x8048000, -1}}));
    {
        // The table holds 3 headers (null, .text, names) from 0x214; the file ends 10 bytes into the last, so
        // the name table's header is not listed and the names are empty.
        const Bytes whole = WithText().Build();
        const Bytes file = WithText().Resize(whole.size() - 30).Build();
        add(With(Elf("TableRunsPastTheEnd", 25, file), {null, {L"", 0x8048000, 0x100, 8.0}},
                 {{0x8048000, 0x100}}));
    }

    {
        const Bytes file = WithText().SectionHeaderEntrySize(64).Build();
        add(With(Elf("EntrySizeNot40", 26, file), {null, {L".text", 0x8048000, 0x100, 8.0}, names(file)}));
    }

    for (const std::uint16_t count : {std::uint16_t{0x8000}, std::uint16_t{0xFFFF}}) {
        add(With(
            Elf("NegativeSectionCount" + std::to_string(count), 27, WithText().SectionCount(count).Build()),
            {}, {{0x8048000, -1}}));
    }

    for (const std::uint16_t index : {std::uint16_t{0}, std::uint16_t{3}, std::uint16_t{0xFFFF}}) {
        const Bytes file = WithText().NameTableIndex(index).Build();
        add(With(Elf("NameTableIndex" + std::to_string(index), 28, file),
                 {null, {L"", 0x8048000, 0x100, 8.0}, {L"", 0, 17, EntropyOf(file, 0x200, 17)}}));
    }

    add(With(Elf("NameTablePastTheEnd", 29, WithText().NameTableOffset(0x10000).Build()),
             {null, {L"", 0x8048000, 0x100, 8.0}, {L"", 0, 17, 0.0}}));

    {
        ElfBuilder elf = WithText();
        elf.Section(1).nameOffset = 0xFFFFFF00;
        const Bytes file = elf.Build();
        // The name table holds only its own name.
        add(With(Elf("NamePastTheEnd", 30, file),
                 {null, {L"", 0x8048000, 0x100, 8.0}, {L".shstrtab", 0, 11, EntropyOf(file, 0x200, 11)}}));
    }

    {
        // The table right after the header puts the name table last in the file; cutting 4 bytes takes the
        // terminating zero and "tab" of ".shstrtab".
        const Bytes whole = WithText().SectionHeaderOffset(0x34).Build();
        const Bytes file = WithText().SectionHeaderOffset(0x34).Resize(whole.size() - 4).Build();
        add(With(Elf("NameWithoutItsZero", 31, file),
                 {null, {L".text", 0x8048000, 0x100, 8.0}, {L".shstr", 0, 17, EntropyOf(file, 0x200, 17)}}));
    }

    {
        // .bss claims 0x10000 bytes from 0x200, where the name table and the section headers lie.
        ElfBuilder elf = WithText();
        elf.AddSection(".bss", 0x8049000, 0x10000, 0x200);
        const Bytes file = elf.Build();
        const auto inFile = static_cast<std::int64_t>(file.size()) - 0x200;
        add(With(Elf("BssPastTheEnd", 32, file),
                 {null,
                  {L".text", 0x8048000, 0x100, 8.0},
                  {L".bss", 0x8049000, 0x10000, EntropyOf(file, 0x200, 0x10000)},
                  {L".shstrtab", 0, 22, EntropyOf(file, 0x200, 22)}},
                 {{0x8049000, 0x200},
                  {static_cast<std::uint32_t>(0x8049000 + inFile - 1), 0x200 + inFile - 1},
                  {static_cast<std::uint32_t>(0x8049000 + inFile), -1}}));
    }
    {
        // .a's bytes at 0x100, .b's before them at 0x40; the file ends with the table at 0x2B4.
        ElfBuilder elf;
        elf.AddSection(".a", 0x1000, 0x100, 0x100);
        elf.AddSection(".b", 0x1100, 0x100, 0x40);
        const Bytes file = elf.Write(0x100, Ramp(0x100)).Build();
        MalformedCase c = With(Elf("BlockRunPassesTheEnd", 33, file),
                               {null,
                                {L".a", 0x1000, 0x100, 8.0},
                                {L".b", 0x1100, 0x100, EntropyOf(file, 0x40, 0x100)},
                                {L".shstrtab", 0, 17, EntropyOf(file, 0x200, 17)}},
                               {{0x1000, 0x100}, {0x11FF, 0x13F}});
        c.blocks = {{0x1000, 0x100, 0x100}, {0x1000, 0x200, std::nullopt}, {0x10F0, 0x20, 0x1F0}};
        add(c);
    }
    return cases;
}

class MalformedFile : public ::testing::TestWithParam<MalformedCase> {};

std::unique_ptr<BinaryEntropyFile> Open(const MalformedCase& c) {
    if (c.format == Format::kPe) {
        return std::make_unique<PeEntropyFile>(FromBytes{}, c.file);
    }
    return std::make_unique<ElfEntropyFile>(FromBytes{}, c.file);
}

TEST_P(MalformedFile, EndsInItsStatusRowsAndAddresses) {
    const MalformedCase& c = GetParam();
    SCOPED_TRACE(::testing::Message() << "malformation row " << c.row);
    const std::unique_ptr<BinaryEntropyFile> source = Open(c);
    ASSERT_EQ(source->status, c.status);
    if (c.status != kEntropyOk) {
        return;  // a refused file is only destroyed
    }
    EXPECT_EQ(ListSections(*source), c.rows);
    for (const Probe& probe : c.probes) {
        EXPECT_EQ(source->AddressToOffset(probe.address), probe.offset) << std::hex << probe.address;
    }
    if (c.imageBase) {
        EXPECT_EQ(dynamic_cast<PeEntropyFile&>(*source).imageBase, *c.imageBase);
    }
    for (const BlockCheck& block : c.blocks) {
        SCOPED_TRACE(::testing::Message() << std::hex << block.address << "+" << block.length);
        const double entropy = source->CalcEntropy(block.address, block.length);
        if (block.offset) {
            EXPECT_EQ(source->status, kEntropyOk);
            EXPECT_EQ(entropy, EntropyOf(c.file, *block.offset, block.length));
            continue;
        }
        EXPECT_EQ(source->status, kEntropyRangeError);
        EXPECT_EQ(entropy, 0.0);
        EXPECT_EQ(source->DrawGraph(block.address, block.length, 16, 1), nullptr);
        EXPECT_EQ(source->status, kEntropyRangeError);
        source->DeepAnalyze(block.address, block.length, 16, 1, 0.0, nullptr, nullptr);
        EXPECT_EQ(source->status, kEntropyRangeError);
    }
}

std::string CaseName(const ::testing::TestParamInfo<MalformedCase>& info) {
    return "Row" + std::to_string(info.param.row) + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Pe, MalformedFile, ::testing::ValuesIn(PeCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Elf, MalformedFile, ::testing::ValuesIn(ElfCases()), CaseName);

}  // namespace
}  // namespace kestrel::testing
