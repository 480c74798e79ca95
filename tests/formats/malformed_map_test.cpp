// The map on damaged and hostile files, one fixture per row of the malformed-file table for the modern
// formats (docs/malformed-files.md, rows 34 on; formats/README.md says what the map does): no crash, no hang,
// cost and memory that follow the file, the regions that could be read, and a warning for what could not.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "formats/byte_source.h"
#include "formats/file_map.h"
#include "tests/formats/format_writers.h"
#include "tests/formats/map_test_support.h"
#include "tests/sources/pe_builder.h"

namespace kestrel::testing {
namespace {

// Counts what the map reads, to bound its cost by the file's size.
class CountingSource final : public formats::ByteSource {
  public:
    explicit CountingSource(const Bytes& bytes) : inner_(formats::MemorySource(bytes)) {}
    std::uint64_t Size() const override { return inner_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        const std::size_t got = inner_->ReadAt(offset, into);
        read_ += got;
        return got;
    }
    std::uint64_t read() const { return read_; }

  private:
    std::unique_ptr<formats::ByteSource> inner_;
    std::uint64_t read_ = 0;
};

FileMap Map(const Bytes& bytes, std::size_t maxRegions = 16384) {
    formats::MapOptions options;
    options.maxRegions = maxRegions;
    FileMap map = formats::MapBytes(bytes, options);
    EXPECT_EQ(map.status, formats::MapStatus::kOk);
    EXPECT_FALSE(map.slices.empty());
    return map;
}

// Every region's entropy is the measure's over its bytes in the file, and gaps are bytes no other
// non-segment region of the slice claims.
void ExpectSound(const FileMap& map, const Bytes& bytes) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, double> measured;  // hostile files repeat extents
    for (const Slice& slice : map.slices) {
        for (const Region& region : slice.regions) {
            const auto key = std::make_pair(region.offset, region.size);
            if (!measured.contains(key)) {
                measured[key] = EntropyInFile(bytes, region);
            }
            EXPECT_EQ(region.entropy, measured[key]) << region.name;
            EXPECT_EQ(region.truncated,
                      region.offset > bytes.size() || region.size > bytes.size() - region.offset)
                << region.name;
        }
    }
}

// Row 34: thousands of section headers that all span the whole file.
TEST(MalformedMap, ThousandsOfSectionsOverTheWholeFileCostAboutOnePass) {
    const std::uint64_t count = 5000;
    const std::uint64_t tableAt = 1 << 20;
    FieldWriter w;
    WriteElf64Header(w, {.shoff = tableAt, .shnum = static_cast<std::uint16_t>(count)});
    w.Put(64, Noise(tableAt - 64, 3));
    const std::uint64_t fileSize = tableAt + count * 64;
    for (std::uint64_t i = 1; i < count; ++i) {
        WriteElf64Section(w, tableAt + i * 64, {.offset = i % 7, .size = fileSize - i % 7});
    }
    w.Resize(static_cast<std::size_t>(fileSize));
    CountingSource source(w.bytes());
    const FileMap map = formats::MapSource(source, "", {});
    ASSERT_EQ(map.status, formats::MapStatus::kOk);
    EXPECT_EQ(CountOf(map.slices[0], RegionKind::kSection), count);
    ExpectSound(map, w.bytes());
    // The headers are read once as pieces and the file once by the pass.
    EXPECT_LE(source.read(), 2 * fileSize + (1 << 20)) << source.read();
}

// Row 35: ELF64's escapes into section 0, honoured; an absurd count is cut to the headers in the file.
TEST(MalformedMap, Elf64CountsEscapedIntoSectionZeroAreHonouredAndCut) {
    const std::uint64_t tableAt = 0x100;
    for (const std::uint64_t declared : {std::uint64_t{3}, UINT64_MAX}) {
        FieldWriter w;
        WriteElf64Header(w, {.shoff = tableAt, .shnum = 0, .shstrndx = 0xFFFF});
        w.Text(0x40, std::string("\0.text\0.names\0", 14));
        WriteElf64Section(w, tableAt, {.size = declared, .link = 2});
        WriteElf64Section(w, tableAt + 64, {.name = 1, .address = 0x1000, .offset = 0x40, .size = 14});
        WriteElf64Section(w, tableAt + 128, {.name = 7, .type = 3, .offset = 0x40, .size = 14});
        const FileMap map = Map(w.bytes());
        const Slice& slice = map.slices[0];
        SCOPED_TRACE(declared);
        EXPECT_EQ(CountOf(slice, RegionKind::kSection), 3u);
        ASSERT_NE(Find(slice, RegionKind::kSection, ".text"), nullptr);
        ASSERT_NE(Find(slice, RegionKind::kSection, ".names"), nullptr);
        EXPECT_EQ(HasWarning(slice.warnings, "lie in the file"), declared != 3);
        const Region* table = Find(slice, RegionKind::kTable, "section headers");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->truncated, declared != 3);
        ExpectSound(map, w.bytes());
    }
}

// Row 36: sh_link chains that point at each other, and a name table index escaped into a loop.
TEST(MalformedMap, LinkLoopsAreNeverFollowed) {
    FieldWriter w;
    WriteElf64Header(w, {.shoff = 0x40, .shnum = 3, .shstrndx = 0xFFFF});
    WriteElf64Section(w, 0x40, {.link = 0});  // the name table is section 0 itself
    WriteElf64Section(w, 0x80, {.name = 5, .type = 3, .offset = 0x40, .size = 0x40, .link = 2});
    WriteElf64Section(w, 0xC0, {.name = 9, .type = 3, .offset = 0x40, .size = 0x40, .link = 1});
    const FileMap map = Map(w.bytes());
    EXPECT_EQ(CountOf(map.slices[0], RegionKind::kSection), 3u);
    ExpectSound(map, w.bytes());
}

// Row 37: program headers and section headers that disagree are both listed as they are; segments claim no
// bytes, so what only a segment covers is a gap.
TEST(MalformedMap, DisagreeingSegmentsAndSectionsAreBothListed) {
    FieldWriter w;
    WriteElf64Header(w, {.phoff = 0x40, .phnum = 1, .shoff = 0x200, .shnum = 2});
    WriteElf64Segment(w, 0x40, 1, 0x100, 0x10000, 0x400000, 0x10000);  // past the end of the file
    WriteElf64Section(w, 0x240, {.address = 0x900000, .offset = 0x180, .size = 0x40});
    w.Put(0x100, Noise(0x100, 2)).Resize(0x280);
    const FileMap map = Map(w.bytes());
    const Slice& slice = map.slices[0];
    const Region* segment = Find(slice, RegionKind::kSegment, "LOAD");
    ASSERT_NE(segment, nullptr);
    EXPECT_TRUE(segment->truncated);
    EXPECT_EQ(segment->size, 0x10000u);
    const Region* gap = Find(slice, RegionKind::kGap, "");
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->offset, 0x78u);  // after the program headers, up to the section
    EXPECT_EQ(gap->size, 0x108u);
    ExpectSound(map, w.bytes());
}

// Row 38: load commands past the file, of size 0, or of a size that is not a multiple of 4.
TEST(MalformedMap, BadLoadCommandsStopTheWalkWithAWarning) {
    struct Case {
        const char* what;
        std::uint32_t badSize;
        std::uint32_t ncmds;
        const char* warning;
    };
    for (const Case& c : {Case{"size 0", 0, 3, "has size 0"}, Case{"size 10", 10, 3, "has size 10"},
                          Case{"0xFFFFFFFF commands", 16, 0xFFFFFFFF, "lies outside"}}) {
        SCOPED_TRACE(c.what);
        MachO64Writer macho;
        macho.Segment("__TEXT", 0x200, 0x40, {{"__TEXT", "__text", 0x1000, 0x40, 0x200}});
        macho.Raw(0x2A, c.badSize);
        // The walk meets the bad command, or runs out of sizeofcmds before 2^32 - 1 commands.
        const Bytes file = macho.Counts(c.ncmds, c.ncmds == 3 ? 0x7FFFFFFF : 152 + 16).Build();
        Bytes padded = file;
        padded.resize(0x240);
        const FileMap map = Map(padded);
        const Slice& slice = map.slices[0];
        EXPECT_EQ(slice.format, SliceFormat::kMachO64);
        EXPECT_NE(Find(slice, RegionKind::kSection, "__TEXT,__text"), nullptr);
        EXPECT_TRUE(HasWarning(slice.warnings, c.warning)) << slice.warnings.size();
        EXPECT_TRUE(HasWarning(slice.warnings, "sizeofcmds"));  // past the file, or run out of
        ExpectSound(map, padded);
    }
}

// Row 39: a segment whose nsects does not fit its command.
TEST(MalformedMap, SectionsAreCutToTheirSegmentCommand) {
    MachO64Writer macho;
    macho.Segment("__DATA", 0x200, 0x20,
                  {{"__DATA", "__data", 0x2000, 0x10, 0x200}, {"__DATA", "__bss", 0x2010, 0x100, 0, 1}},
                  1000);
    Bytes file = macho.Build();
    file.resize(0x220);
    const FileMap map = Map(file);
    const Slice& slice = map.slices[0];
    EXPECT_EQ(CountOf(slice, RegionKind::kSection), 2u);
    EXPECT_TRUE(HasWarning(slice.warnings, "1000 sections declared, 2 fit"));
    const Region* bss = Find(slice, RegionKind::kSection, "__DATA,__bss");
    ASSERT_NE(bss, nullptr);
    EXPECT_EQ(bss->size, 0u);  // zero-fill: no bytes in the file
    EXPECT_EQ(bss->vsize, 0x100u);
    ExpectSound(map, file);
}

Bytes ThinMachO(std::uint32_t cpu) {
    MachO64Writer macho(false, cpu);
    macho.Segment("__TEXT", 0x100, 0x40, {{"__TEXT", "__text", 0, 0x40, 0x100}});
    Bytes bytes = macho.Build();
    PutBytes(bytes, 0x100, Noise(0x40, cpu));
    return bytes;
}

// Row 40: fat headers that lie: huge counts, overlapping slices, slices past the end, a fat file nested.
TEST(MalformedMap, FatSlicesAreCutToTheFileAndNestingIsNotFollowed) {
    const Bytes thin = ThinMachO(0x01000007);
    FieldWriter fat = FatFile({{0x01000007, 0x1000, thin.size()},
                               {0x0100000C, 0x1000, thin.size()},  // the same bytes again
                               {0x0100000C, 0x10, 0x100},          // over the header
                               {0x01000007, 0x2000, 0x100},        // a fat file inside
                               {0x01000007, 0x8000, 0x100}},       // past the end
                              false);
    fat.Put(0x1000, thin).Put(0x2000, FatFile({{7, 0x1000, 0x10}}).bytes()).Resize(0x2100);
    const FileMap map = Map(fat.bytes());
    EXPECT_TRUE(map.fat);
    ASSERT_EQ(map.slices.size(), 5u);
    EXPECT_EQ(map.slices[0].format, SliceFormat::kMachO64);
    EXPECT_EQ(map.slices[1].format, SliceFormat::kMachO64);
    EXPECT_TRUE(HasWarning(map.warnings, "architecture 1 overlaps an earlier one"));
    EXPECT_TRUE(HasWarning(map.warnings, "architecture 2 overlaps the fat header"));
    EXPECT_EQ(map.slices[3].format, SliceFormat::kRaw);
    EXPECT_EQ(map.slices[3].reason, "a fat file inside a fat file is not followed");
    EXPECT_EQ(map.slices[4].format, SliceFormat::kRaw);
    EXPECT_TRUE(map.slices[4].regions[0].truncated);
    EXPECT_TRUE(HasWarning(map.warnings, "architecture 4 passes the end of the file"));
    ExpectSound(map, fat.bytes());

    // A count of 2^32 - 1 in a 64-bit fat header is cut to the entries in the file; in a 32-bit one it is
    // no fat file at all (Java class files start with the same magic).
    FieldWriter huge = FatFile({{0x01000007, 0x1000, thin.size()}}, true, 0xFFFFFFFF);
    huge.Put(0x1000, thin);
    const FileMap cut = Map(huge.bytes());
    EXPECT_TRUE(cut.fat);
    EXPECT_TRUE(HasWarning(cut.warnings, "4294967295 architectures declared"));
    EXPECT_EQ(cut.slices[0].format, SliceFormat::kMachO64);
    const FileMap java = Map(FatFile({}, false, 0xFFFFFFFF).bytes());
    EXPECT_FALSE(java.fat);
    EXPECT_EQ(java.slices[0].format, SliceFormat::kRaw);
}

// Row 41: a PE32+ optional header too short for its fields, and NumberOfRvaAndSizes huge.
TEST(MalformedMap, Pe32PlusDirectoriesAreCutToTheHeaderAndToSixteen) {
    const std::uint32_t optional = 0x40 + 0x18;
    PeBuilder short_;
    short_.ImageBase64(0x140000000).SizeOfOptionalHeader(0x20).AddSection(".text", 0x1000, 0x100, 0x200);
    short_.Write(0x200, Noise(0x100, 1));
    const FileMap small = Map(short_.Build());
    EXPECT_EQ(small.slices[0].format, SliceFormat::kPe32Plus);
    EXPECT_TRUE(HasWarning(small.slices[0].warnings, "before NumberOfRvaAndSizes"));
    EXPECT_EQ(Find(small.slices[0], RegionKind::kSection, ".text")->address, 0x140001000u);

    PeBuilder huge;
    huge.ImageBase64(0xFFFFFFFFFFFF0000)
        .SizeOfOptionalHeader(0xF0)
        .AddSection(".text", 0x20000, 0x100, 0x200);
    huge.Write(optional + 108, {0xFF, 0xFF, 0xFF, 0xFF}).Write(0x200, Noise(0x100, 1));
    const FileMap cut = Map(huge.Build());
    EXPECT_TRUE(HasWarning(cut.slices[0].warnings, "NumberOfRvaAndSizes 4294967295 cut to 16"));
    // ImageBase + VirtualAddress wraps modulo 2^64, as a 64-bit loader adds them.
    EXPECT_EQ(Find(cut.slices[0], RegionKind::kSection, ".text")->address, 0x10000u);
}

// Row 42: a certificate table past the end of the file, and one over the sections.
TEST(MalformedMap, CertificatesPastTheEndOrOverSectionsAreCutAndWarned) {
    const std::uint32_t security = 0x40 + 0x18 + 96 + 4 * 8;
    for (const std::uint32_t certificate : {0x300u, 0x200u}) {
        PeBuilder pe;
        pe.ImageBase(0x400000).AddSection(".text", 0x1000, 0x100, 0x200).Write(0x200, Noise(0x100, 1));
        pe.Write(0x40 + 0x18 + 92, {16, 0, 0, 0}).Write(security, {0, 0, 0, 0, 0, 0x10, 0, 0});
        pe.Write(security,
                 {static_cast<std::uint8_t>(certificate), static_cast<std::uint8_t>(certificate >> 8)});
        pe.Write(0x300, Noise(0x80, 5));
        const Bytes file = pe.Build();
        const FileMap map = Map(file);
        const Slice& slice = map.slices[0];
        SCOPED_TRACE(certificate);
        const Region* cert = Find(slice, RegionKind::kCertificate, "certificate table");
        ASSERT_NE(cert, nullptr);
        EXPECT_EQ(cert->offset, certificate);
        EXPECT_TRUE(cert->truncated);
        EXPECT_TRUE(HasWarning(slice.warnings, "passes the end of the file"));
        EXPECT_EQ(HasWarning(slice.warnings, "overlaps the headers or the sections"), certificate == 0x200);
        // The overlay is what no region claims past the sections: nothing where the certificate covers it.
        EXPECT_EQ(CountOf(slice, RegionKind::kOverlay), 0u);
        ExpectSound(map, file);
    }
}

// Row 44: Java class files whose constant pool does not parse are raw bytes; tables whose counts or lengths
// pass the end of the file are cut there, the rest not listed.
TEST(MalformedMap, JavaClassTablesAreCutToTheFile) {
    const Bytes sound = JavaClass({});
    const FileMap map = Map(sound);
    const Slice& slice = map.slices[0];
    ASSERT_EQ(slice.format, SliceFormat::kJavaClass) << slice.reason;
    const Region* code = Find(slice, RegionKind::kSection, "m()V");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->size, 6u + 12 + 4);
    EXPECT_NE(Find(slice, RegionKind::kTable, "attributes"), nullptr);
    EXPECT_TRUE(slice.warnings.empty());
    ExpectSound(map, sound);

    struct Cut {
        JavaClassFields fields;
        const char* warning;
    };
    for (const Cut& c : {Cut{{.methods = 65535}, "the methods pass the end of the file"},
                         Cut{{.attributeLength = 0xFFFFFFF0}, "the methods pass the end of the file"}}) {
        const Bytes file = JavaClass(c.fields);
        const FileMap cut = Map(file);
        const Slice& java = cut.slices[0];
        ASSERT_EQ(java.format, SliceFormat::kJavaClass) << java.reason;
        EXPECT_TRUE(HasWarning(java.warnings, c.warning));
        EXPECT_EQ(CountOf(java, RegionKind::kSection), 1u);
        EXPECT_EQ(Find(java, RegionKind::kTable, "attributes"), nullptr);
        const Region* methods = Find(java, RegionKind::kTable, "methods");
        ASSERT_NE(methods, nullptr);
        EXPECT_EQ(methods->truncated, c.fields.attributeLength != 0);
        ExpectSound(cut, file);
    }

    struct Raw {
        Bytes bytes;
        const char* reason;
    };
    Bytes unknownTag = sound;
    unknownTag[10 + 4] = 2;  // the second constant's tag
    for (const Raw& c : {Raw{Bytes(sound.begin(), sound.begin() + 19),
                             "Java class: constant 3 of 6 passes the end of the file"},
                         Raw{JavaClass({.constants = 65535}), "Java class: constant 6 has the unknown tag 0"},
                         Raw{unknownTag, "Java class: constant 2 has the unknown tag 2"},
                         Raw{JavaClass({.major = 44}), "not a fat file, nor a Java class (version 44)"}}) {
        const FileMap raw = Map(c.bytes);
        EXPECT_EQ(raw.slices[0].format, SliceFormat::kRaw);
        EXPECT_TRUE(HasWarning({raw.slices[0].reason}, c.reason)) << raw.slices[0].reason;
    }
}

// Row 45: WebAssembly sections whose size is no LEB128 of 32 bits or passes the end of the file, unknown
// section ids, a version other than 1, and a module of nothing but empty sections.
TEST(MalformedMap, WasmSectionsStopAtTheFirstThatCannotBeRead) {
    const Bytes header{0x00, 'a', 's', 'm', 1, 0, 0, 0};
    const auto module = [&](const Bytes& sections) {
        Bytes file = header;
        file.insert(file.end(), sections.begin(), sections.end());
        return file;
    };
    struct Case {
        Bytes sections;
        std::size_t listed;  // sections
        const char* warning;
    };
    for (const Case& c : {
             Case{{1, 0, 0x0B, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 1, 0},
                  1,
                  "section 1 at 0xA has no valid size"},                            // six bytes of LEB128
             Case{{1, 0, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 1, "no valid size"},  // 2^35 - 1
             Case{{1, 0, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0},
                  2,
                  "section 1 (4294967295 bytes) passes the end"},
             Case{{1, 0, 0x7F, 1, 0, 0x7F, 0}, 3, "section 1 has the unknown id 127 (and 1 more like it)"},
             Case{{1, 0, 0x0B}, 1, "section 1 at 0xA has no valid size"},  // cut inside the size
         }) {
        const Bytes file = module(c.sections);
        const FileMap map = Map(file);
        const Slice& slice = map.slices[0];
        ASSERT_EQ(slice.format, SliceFormat::kWasm) << slice.reason;
        EXPECT_EQ(CountOf(slice, RegionKind::kSection), c.listed);
        EXPECT_TRUE(HasWarning(slice.warnings, c.warning))
            << (slice.warnings.empty() ? "" : slice.warnings[0]);
        ExpectSound(map, file);
    }
    const FileMap unknown = Map(module({1, 0, 0x7F, 1, 0, 0x7F, 0}));
    EXPECT_NE(Find(unknown.slices[0], RegionKind::kSection, "section 127"), nullptr);

    // Empty sections, two bytes each, up to the region cap.
    Bytes empty = header;
    for (int i = 0; i < 10000; ++i) {
        empty.insert(empty.end(), {0, 0});
    }
    const FileMap many = Map(empty, 1000);
    EXPECT_EQ(many.slices[0].regions.size(), 1000u);
    EXPECT_TRUE(HasWarning(many.warnings, "more than 1000 regions"));

    Bytes version2 = header;
    version2[4] = 2;
    const FileMap raw = Map(version2);
    EXPECT_EQ(raw.slices[0].format, SliceFormat::kRaw);
    EXPECT_EQ(raw.slices[0].reason, "WebAssembly version 2 is not read (only version 1)");
}

// Row 46: ELF notes whose sizes pass the end of their section and of the file, and thousands of note sections
// over the same notes.
TEST(MalformedMap, ElfNotesAreWalkedOnceAndCutAtTheEnd) {
    const std::uint64_t notesAt = 0x100;
    const std::uint64_t tableAt = 0x400;
    for (const std::uint64_t sections : {std::uint64_t{1}, std::uint64_t{3000}}) {
        FieldWriter w;
        WriteElf64Header(w, {.shoff = tableAt, .shnum = static_cast<std::uint16_t>(sections + 1)});
        // Forty notes of no name and a 4-byte description, then one whose description passes the end.
        for (std::uint64_t i = 0; i < 40; ++i) {
            w.Put(notesAt + i * 16, 0, 4).Put(notesAt + i * 16 + 4, 4, 4).Put(notesAt + i * 16 + 8, 3, 4);
        }
        w.Put(notesAt + 640, 4, 4)
            .Put(notesAt + 644, 0xFFFFFFF0, 4)
            .Put(notesAt + 648, 3, 4)
            .Text(notesAt + 652, "GNU");
        for (std::uint64_t i = 1; i <= sections; ++i) {
            WriteElf64Section(w, tableAt + i * 64, {.type = 7, .offset = notesAt, .size = 0x2F0});
        }
        const FileMap map = Map(w.bytes());
        const Slice& slice = map.slices[0];
        EXPECT_EQ(CountOf(slice, RegionKind::kTable), 1 + 40 + 1u);  // the section headers and the notes
        const Region* cut = Find(slice, RegionKind::kTable, "GNU NT_GNU_BUILD_ID");
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->offset, notesAt + 640);
        EXPECT_TRUE(HasWarning(slice.warnings, "a note at 0x380 (4294967296 bytes) passes the end"));
        EXPECT_EQ(HasWarning(slice.warnings, "its notes are not listed (and 2998 more like it)"),
                  sections > 1);
        ExpectSound(map, w.bytes());
    }
}

// Row 47: a DEX file's tables and map items where its header and map list place them; a map list whose
// count passes the end of the file is cut to the items in it. No tool here writes DEX: the file is built
// field by field, and the map is held against the fields written.
TEST(MalformedMap, DexTablesAndMapItemsAreWhereTheHeaderPlacesThem) {
    const Bytes dex = DexFile();
    ASSERT_EQ(dex.size(), 0xC4u);
    const FileMap map = Map(dex);
    const Slice& slice = map.slices[0];
    ASSERT_EQ(slice.format, SliceFormat::kDex) << slice.reason;
    EXPECT_EQ(slice.machine, "Dalvik");
    EXPECT_TRUE(slice.warnings.empty());
    struct Expected {
        RegionKind kind;
        const char* name;
        std::uint64_t offset;
        std::uint64_t size;
    };
    const std::vector<Expected> expected = {
        {RegionKind::kHeader, "DEX header", 0, 0x70}, {RegionKind::kTable, "string ids", 0x70, 8},
        {RegionKind::kTable, "type ids", 0x78, 4},    {RegionKind::kSegment, "data", 0x7C, 0x48},
        {RegionKind::kTable, "string data", 0x7C, 8}, {RegionKind::kTable, "map list", 0x84, 4 + 5 * 12}};
    ASSERT_EQ(slice.regions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(slice.regions[i].kind, expected[i].kind);
        EXPECT_EQ(slice.regions[i].name, expected[i].name);
        EXPECT_EQ(slice.regions[i].offset, expected[i].offset);
        EXPECT_EQ(slice.regions[i].size, expected[i].size);
    }
    ExpectSound(map, dex);

    const Bytes huge = DexFile(0xFFFFFFFF);
    const FileMap cut = Map(huge);
    EXPECT_TRUE(HasWarning(cut.slices[0].warnings, "4294967295 items declared, 5 lie in the file"));
    ExpectSound(cut, huge);
    Bytes appended = dex;
    appended.resize(0x100, 0x5A);
    const FileMap overlay = Map(appended);
    EXPECT_EQ(overlay.slices[0].regions.back().kind, RegionKind::kOverlay);
    EXPECT_EQ(overlay.slices[0].regions.back().offset, 0xC4u);
    EXPECT_TRUE(HasWarning(overlay.slices[0].warnings, "DEX file_size is 196, the file holds 256 bytes"));
}

// Offsets past the end, and a file that fails its format: the regions are kept and marked, or the file is
// raw bytes with the reason.
TEST(MalformedMap, OffsetsPastTheEndAndFailedFormatsAreMarked) {
    FieldWriter w;
    WriteElf64Header(w, {.shoff = 0x40, .shnum = 2});
    WriteElf64Section(w, 0x80, {.offset = 0xFFFFFFFFFFFFFF00, .size = 0x1000});
    const FileMap map = Map(w.bytes());
    const auto sections = CountOf(map.slices[0], RegionKind::kSection);
    EXPECT_EQ(sections, 2u);
    const auto far = std::find_if(map.slices[0].regions.begin(), map.slices[0].regions.end(),
                                  [](const Region& r) { return r.offset == 0xFFFFFFFFFFFFFF00; });
    ASSERT_NE(far, map.slices[0].regions.end());
    EXPECT_TRUE(far->truncated);
    EXPECT_EQ(far->entropy, 0.0);

    struct Case {
        Bytes bytes;
        const char* reason;
    };
    for (const Case& c :
         {Case{Bytes{0x7F, 'E', 'L', 'F', 3, 1}, "ELF class 3 is neither 32- nor 64-bit"},
          Case{Bytes{0x7F, 'E', 'L', 'F', 2, 1, 1}, "ELF64 header cut by the end of the file"},
          Case{Bytes{'M', 'Z'}, "MZ file shorter than a DOS header"},
          Case{PeBuilder().DosOnly().Build(), "MZ file without a PE signature at 0x40 (a DOS program)"},
          Case{Bytes{0xCF, 0xFA, 0xED, 0xFE, 7}, "Mach-O header cut by the end of the file"},
          Case{Bytes{}, "empty file"}}) {
        const FileMap failed = Map(c.bytes);
        ASSERT_EQ(failed.slices.size(), 1u);
        EXPECT_EQ(failed.slices[0].format, SliceFormat::kRaw);
        EXPECT_EQ(failed.slices[0].reason, c.reason);
        ASSERT_EQ(failed.slices[0].regions.size(), 1u);
        EXPECT_EQ(failed.slices[0].regions[0].size, c.bytes.size());
    }
}

// No compiler here writes big-endian Mach-O any more: the same file in both byte orders maps alike.
TEST(MalformedMap, BigEndianMachOMapsAsTheLittleEndianOne) {
    std::vector<FileMap> maps;
    for (const bool big : {false, true}) {
        MachO64Writer macho(big, 0x01000012);
        macho.Segment("__TEXT", 0x200, 0x40, {{"__TEXT", "__text", 0x1000, 0x40, 0x200}});
        macho.Raw(0x2, 24);
        Bytes file = macho.Build();
        PutBytes(file, 0x200, Noise(0x40, 3));
        maps.push_back(Map(file));
        EXPECT_EQ(maps.back().slices[0].endian, big ? Endian::kBig : Endian::kLittle);
        EXPECT_EQ(maps.back().slices[0].machine, "ppc64");
        EXPECT_TRUE(maps.back().slices[0].warnings.empty());
    }
    ASSERT_EQ(maps[0].slices[0].regions.size(), maps[1].slices[0].regions.size());
    for (std::size_t i = 0; i < maps[0].slices[0].regions.size(); ++i) {
        const Region& little = maps[0].slices[0].regions[i];
        const Region& big = maps[1].slices[0].regions[i];
        EXPECT_EQ(big.name, little.name);
        EXPECT_EQ(big.offset, little.offset);
        EXPECT_EQ(big.size, little.size);
        EXPECT_EQ(big.address, little.address);
    }
    EXPECT_NE(Find(maps[1].slices[0], RegionKind::kSection, "__TEXT,__text"), nullptr);
}

// An ELF64 file of count sections whose names all point at one run of nameLength control bytes, each section
// at offset sectionOffset.
Bytes ElfWithLongNames(std::uint16_t count, std::size_t nameLength, std::uint64_t sectionOffset) {
    FieldWriter w;
    const std::uint64_t names = 0x40 + std::uint64_t{count} * 64;
    WriteElf64Header(w, {.shoff = 0x40, .shnum = count, .shstrndx = 0});
    WriteElf64Section(w, 0x40, {.name = 0, .type = 3, .offset = names, .size = nameLength + 1});
    for (std::uint16_t i = 1; i < count; ++i) {
        WriteElf64Section(w, 0x40 + i * 64u, {.name = 0, .offset = sectionOffset, .size = 16});
    }
    w.Put(names, Bytes(nameLength, 0x01));
    return w.bytes();
}

// What a record holds is bounded per file: names are cut at 4 KiB each and to a short prefix once the file's
// names pass 1 MiB, each cut name marked.
TEST(MalformedMap, NamesAreBoundedPerFileAndCutNamesAreMarked) {
    const FileMap map = Map(ElfWithLongNames(1000, 5000, 0));
    const Slice& slice = map.slices[0];
    std::size_t nameBytes = 0;
    std::size_t cut = 0;
    for (const Region& region : slice.regions) {
        EXPECT_LE(region.name.size(), 4096u);
        nameBytes += region.name.size();
        cut += region.nameTruncated ? 1 : 0;
        if (region.kind == RegionKind::kSection) {
            EXPECT_TRUE(region.nameTruncated) << region.name.size();
        }
    }
    EXPECT_EQ(cut, 1000u);
    EXPECT_LE(nameBytes, (std::size_t{1} << 20) + 1000 * 32);
    EXPECT_GE(nameBytes, std::size_t{1} << 20);  // the budget is used before names are cut short
    EXPECT_TRUE(HasWarning(map.warnings, "bytes of region names"));

    // A name of exactly 4 KiB is whole.
    const FileMap whole = Map(ElfWithLongNames(2, 4096, 0));
    const Region* section = Find(whole.slices[0], RegionKind::kSection, std::string(4096, '\x01'));
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->nameTruncated);
}

// A warning that each entry of a table can raise is given once, with a count, quoting a short prefix.
TEST(MalformedMap, RepeatedWarningsAreGivenOnceWithACount) {
    const Bytes elf = ElfWithLongNames(300, 4000, 0xFFFFFFFFFFFFFFF0);
    FieldWriter fat = FatFile({{0x01000007, 0x100, elf.size()}}, true);
    fat.Put(0x100, elf);
    const FileMap map = Map(fat.bytes());
    const Slice& slice = map.slices.at(0);
    ASSERT_EQ(slice.warnings.size(), 1u);
    EXPECT_TRUE(HasWarning(slice.warnings, "past 2^64; not listed (and 298 more like it)"))
        << slice.warnings[0];
    EXPECT_LT(slice.warnings[0].size(), 120u);

    // Thousands of architectures that overlap the header: one warning.
    FieldWriter overlapping = FatFile(std::vector<FatEntry>(3000, FatEntry{0x01000007, 0x10, 0x10}), true);
    const FileMap many = Map(overlapping.bytes());
    std::size_t overHeader = 0;
    for (const std::string& warning : many.warnings) {
        overHeader += warning.find("overlaps the fat header") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(overHeader, 1u);
    // The last entry is cut by the end of the file.
    EXPECT_TRUE(HasWarning(many.warnings, "architecture 0 overlaps the fat header (and 2998 more like it)"));
    EXPECT_LT(many.warnings.size(), 6u);
}

// A segment command longer than one piece of the reader: every section in it is listed.
TEST(MalformedMap, SegmentCommandsLongerThanAPieceAreReadWhole) {
    std::vector<MachO64Writer::Section> sections;
    for (int i = 0; i < 2000; ++i) {
        sections.push_back({"__DATA", "s" + std::to_string(i), 0x2000, 0x10, 0});
    }
    MachO64Writer macho;
    macho.Segment("__DATA", 0, 0x100, sections);
    const Bytes file = macho.Build();
    ASSERT_GT(file.size(), 128u * 1024);
    const FileMap map = Map(file);
    const Slice& slice = map.slices[0];
    EXPECT_EQ(CountOf(slice, RegionKind::kSection), 2000u);
    EXPECT_NE(Find(slice, RegionKind::kSection, "__DATA,s1999"), nullptr);
    EXPECT_TRUE(slice.warnings.empty()) << slice.warnings[0];
    ExpectSound(map, file);
}

TEST(MalformedMap, TheRegionCapIsWarnedAndGapsAreThenNotListed) {
    FieldWriter w;
    WriteElf64Header(w, {.shoff = 0x40, .shnum = 100});
    w.Resize(0x40 + 100 * 64 + 0x100);
    const FileMap map = Map(w.bytes(), 20);
    std::size_t regions = map.regions.size();
    for (const Slice& slice : map.slices) {
        regions += slice.regions.size();
    }
    EXPECT_EQ(regions, 20u);
    EXPECT_TRUE(HasWarning(map.warnings, "more than 20 regions"));
    EXPECT_EQ(CountOf(map.slices[0], RegionKind::kGap), 0u);
}

}  // namespace
}  // namespace kestrel::testing
