#include "plugin/stand_in_host/file_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_entropy.h"
#include "plugin/dov_ovoropy_file.h"
#include "plugin/host/host_kernel.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/cost_ratio.h"
#include "tests/plugin/host_fixture.h"
#include "tests/sources/hostile_tables.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/section_rows.h"
#include "tests/sources/temp_dir.h"

namespace kestrel {
namespace {

using testing::FastestSeconds;
using testing::HeadersOverNoise;
using testing::ListSections;
using testing::Noise;
using testing::PeBuilder;
using testing::SectionRow;
using testing::SpanningTable;

// One segment as both sides can describe it. The defaulted equality compares name, start and size,
// so comparing two vectors also checks the order and the number of segments.
struct Segment {
    std::string name;
    std::uint32_t start, size;
    bool operator==(const Segment&) const = default;
};

// Reads the segments back through the global segs, in index order. With nothing loaded the list is
// empty.
std::vector<Segment> Segments() {
    std::vector<Segment> segments;
    for (int i = 0; i < areacb_t_get_area_qty(&segs); ++i) {
        segment_t* segment = areacb_t_getn_area(&segs, i);
        char name[256] = {};
        get_segm_name(segment, name, sizeof name);
        // endEA is the address after the last byte, so the difference is the size: 0x401000 to
        // 0x401100 gives 0x100.
        segments.push_back({name, segment->startEA, segment->endEA - segment->startEA});
    }
    return segments;
}

// The rows of Kestrel's reader that a database holds: those with an address and a size.
std::vector<Segment> LoadedRows(EntropyFile& file) {
    std::vector<Segment> rows;
    wchar_t name[256];
    std::uint32_t start = 0, size = 0;
    double entropy = 0.0;
    // GetSectionInfo returning false ends the walk, so no count is needed up front.
    for (std::int32_t i = 0; file.GetSectionInfo(i, name, 256, start, size, entropy); ++i) {
        if (start != 0 && size != 0) {
            // Each wide character is narrowed to one char so that the name can be compared with
            // the host's byte string. This keeps names of plain ASCII characters intact.
            rows.push_back({std::string(name, name + std::wcslen(name)), start, size});
        }
    }
    return rows;
}

// Replaces any file already at the path. The stream is a temporary, destroyed at the end of the
// statement, so the bytes are flushed and the file closed before a test loads it.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FileDatabaseTest : public testing::HostDatabaseTest {
  protected:
    // A folder of this process's own: runs of the suite side by side must not share a scratch file.
    std::string Scratch(const char* name) { return scratch_.File(name); }

  private:
    testing::TempDir scratch_;
};

// Real compiler output: every loaded row is a segment, in table order, holding the bytes the reader measured.
TEST_F(FileDatabaseTest, ExecutablesGiveOneSegmentPerLoadedSection) {
    struct Fixture {
        const char* path;
        bool pe;
    };
    for (const Fixture& fixture : {Fixture{KESTREL_FIXTURE_PE, true}, Fixture{KESTREL_FIXTURE_ELF, false}}) {
        SCOPED_TRACE(fixture.path);
        // Both fixtures go into the same database, so the second has to start from an empty one.
        host::ResetDatabase();
        std::string error;
        ASSERT_TRUE(host::LoadFileDatabase(fixture.path, kLoadAuto, error)) << error;
        std::unique_ptr<EntropyFile> reader;
        if (fixture.pe) {
            reader = std::make_unique<PeEntropyFile>(fixture.path);
        } else {
            reader = std::make_unique<ElfEntropyFile>(fixture.path);
        }
        const std::vector<Segment> segments = Segments();
        EXPECT_EQ(segments, LoadedRows(*reader));
        // Two empty lists would compare equal above; the minimum makes sure that something was
        // loaded.
        EXPECT_GE(segments.size(), 3u);
        EXPECT_NE(std::find_if(segments.begin(), segments.end(), [](auto& s) { return s.name == ".text"; }),
                  segments.end());
        // Sections without an address, such as the symbol table, are not loaded.
        EXPECT_EQ(std::find_if(segments.begin(), segments.end(), [](auto& s) { return s.name == ".symtab"; }),
                  segments.end());
        for (const Segment& segment : segments) {
            SCOPED_TRACE(segment.name);
            std::vector<std::uint8_t> bytes(segment.size);
            EXPECT_TRUE(get_many_bytes(segment.start, bytes.data(), segment.size));
            // The reader takes the segment's own address and size, so the two entropies agree only
            // if the address leads to matching data on both sides.
            EXPECT_EQ(ByteEntropy(bytes.data(), segment.size),
                      reader->CalcEntropy(segment.start, segment.size));
        }
    }
}

// A section cut by the end of the file is a segment of the bytes the file holds, all of which read.
TEST_F(FileDatabaseTest, ASectionCutByTheEndOfTheFileHoldsTheBytesThatAreThere) {
    const std::vector<std::uint8_t> whole = testing::ReadBytes(KESTREL_FIXTURE_PE);
    PeEntropyFile full(KESTREL_FIXTURE_PE);
    const std::vector<Segment> rows = LoadedRows(full);
    ASSERT_FALSE(rows.empty());
    const Segment last = rows.back();
    const std::int64_t lastOffset = full.AddressToOffset(last.start);
    ASSERT_GE(lastOffset, 0);
    // Keeps the first half of the last section. With an offset of 0x600 and a size of 0x200, the
    // file is cut at 0x700 and the segment should hold 0x100 bytes.
    const auto cut = static_cast<std::size_t>(lastOffset) + last.size / 2;
    const std::string path = Scratch("cut.exe");
    WriteFile(path, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});

    std::string error;
    ASSERT_TRUE(host::LoadFileDatabase(path, kLoadPe, error)) << error;
    ASSERT_EQ(Segments().back(), (Segment{last.name, last.start, last.size / 2}));
    // Filled with a value other than zero, so that bytes the host leaves unwritten are not taken
    // for zeros read from the file.
    std::vector<std::uint8_t> bytes(last.size / 2, 0xEE);
    EXPECT_TRUE(get_many_bytes(last.start, bytes.data(), last.size / 2));
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.end(), whole.begin() + static_cast<std::ptrdiff_t>(lastOffset)));
    EXPECT_FALSE(get_many_bytes(last.start, bytes.data(), last.size / 2 + 1));
    std::filesystem::remove(path);
}

// Sections whose headers claim 4 GiB hold what the file holds: the database is no larger than the file,
// and the plug-in's listing of it costs what listing its sections costs the reader.
TEST_F(FileDatabaseTest, HugeSectionsHoldOnlyTheBytesOfTheFile) {
    PeBuilder builder;
    // With a base of zero, address plus claimed size still fits in 32 bits: the last section
    // starts at 0x100 and would end at 0xFFFFF100.
    builder.ImageBase(0);
    for (std::uint32_t i = 0; i < 16; ++i) {
        builder.AddSection(".huge", 0x10 * (i + 1), 0xFFFFF000, 0x800);
    }
    const std::string path = Scratch("huge.exe");
    WriteFile(path, builder.Write(0x800, Noise(0x200)).Build());
    std::string error;
    ASSERT_TRUE(host::LoadFileDatabase(path, kLoadPe, error)) << error;
    const std::vector<Segment> segments = Segments();
    ASSERT_EQ(segments.size(), 16u);
    for (const Segment& segment : segments) {
        // All sixteen sections point at offset 0x800, where only 0x200 bytes of data were written.
        EXPECT_LE(segment.size, 0x200u);
    }
    PeEntropyFile reader(path);
    const double plain = FastestSeconds([&] { ListSections(reader); });
    const double listing = FastestSeconds([] {
        DovOvoropyFile source;
        ListSections(source);
    });
    // The added millisecond keeps timer noise from deciding when the reader is very fast: a plain
    // time of 10 microseconds allows 1.5 milliseconds.
    EXPECT_LT(listing, 50 * plain + 0.001) << "listing " << listing << " s, the reader's " << plain << " s";
    std::filesystem::remove(path);
}

// Thousands of sections over the same bytes: the database holds one copy of the file, is built at about the
// cost of the reader's own listing, and the plug-in lists it at about the cost of one read of its bytes.
TEST_F(FileDatabaseTest, OverlappingSectionsCostAboutOnePass) {
    constexpr std::uint32_t kData = 2 << 20;
    struct Case {
        const char* name;
        SpanningTable table;
    };
    // The two functions give section i its offset and its size. In the second table these add up
    // to kData - 114 * i, so no section runs past the data; the last, i = 7999, starts at 775903
    // and has 409363 bytes.
    const Case cases[] = {
        {"all span the file",
         HeadersOverNoise(
             true, 8000, kData, [](std::uint16_t) { return 0u; }, [](std::uint16_t) { return kData; })},
        {"distinct and overlapping", HeadersOverNoise(
                                         true, 8000, kData, [](std::uint16_t i) { return i * 97u; },
                                         [](std::uint16_t i) { return kData - i * 211u; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch("overlapping.exe");
        WriteFile(path, c.table.file);
        // Collects results of the timed work and is printed below, so the compiler cannot drop
        // that work as unused.
        double sink = 0.0;
        const double plainBuild = FastestSeconds([&] {
            PeEntropyFile reader(path);
            sink += static_cast<double>(ListSections(reader).size());
        });
        std::string error;
        const double build = FastestSeconds([&] {
            // Reset inside the timed body, so that every run builds from an empty database. A
            // failed ASSERT leaves only the lambda, not the test.
            host::ResetDatabase();
            ASSERT_TRUE(host::LoadFileDatabase(path, kLoadPe, error)) << error;
        });
        EXPECT_LT(build, 8 * plainBuild) << "database " << build << " s, the reader's " << plainBuild << " s";

        // The plain work of a listing: one read and measure of all the database's addresses, and the
        // reader's listing of the same table.
        const std::vector<Segment> segments = Segments();
        ASSERT_GT(segments.size(), 7000u);
        // Finds the address range that covers all segments, in 64 bits so that start plus size
        // cannot wrap. The check above guarantees at least one segment, so first is a real address
        // when it is subtracted from end.
        std::uint64_t first = UINT64_MAX, end = 0;
        for (const Segment& segment : segments) {
            first = std::min<std::uint64_t>(first, segment.start);
            end = std::max<std::uint64_t>(end, std::uint64_t{segment.start} + segment.size);
        }
        std::vector<std::uint8_t> all(end - first);
        const double plainListing =
            FastestSeconds([&] {
                sink += get_many_bytes(static_cast<std::uint32_t>(first), all.data(),
                                       static_cast<std::uint32_t>(all.size()))
                            ? ByteEntropy(all.data(), static_cast<std::uint32_t>(all.size()))
                            : 0.0;
            }) +
            plainBuild;
        std::vector<SectionRow> rows;
        const double listing = FastestSeconds([&] {
            DovOvoropyFile source;
            // Kept outside the lambda so that the entropies can be checked after the timing.
            rows = ListSections(source);
        });
        ASSERT_EQ(rows.size(), segments.size());
        PeEntropyFile reader(path);
        // A sample is enough here: measuring every section with the reader could mean thousands of
        // passes over nearly the same bytes.
        for (const std::size_t i : {std::size_t{0}, std::size_t{1}, rows.size() - 1}) {
            EXPECT_EQ(rows[i].entropy, reader.CalcEntropy(segments[i].start, segments[i].size)) << i;
        }
        // Measuring each section on its own would read up to 8000 times 2 MiB in the first table,
        // far beyond a factor of 8.
        EXPECT_LT(listing, 8 * plainListing)
            << "listing " << listing << " s, plain work " << plainListing << " s " << sink;
        std::filesystem::remove(path);
    }
}

// The single segment starts at address 0, which LoadedRows would leave out, so the expected
// segment is written out here. The last row shows that kLoadBinary overrides the format even for a
// real PE file.
TEST_F(FileDatabaseTest, OtherFilesAreOneDataSegment) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        LoadMode mode;
    };
    const std::vector<std::uint8_t> pe = testing::ReadBytes(KESTREL_FIXTURE_PE);
    const Row rows[] = {
        {"text", {'h', 'e', 'l', 'l', 'o'}, kLoadAuto},
        {"short", {'M', 'Z'}, kLoadAuto},
        {"dos", {'M', 'Z', 0x90, 0, 3, 0, 0, 0}, kLoadAuto},  // announces PE, is none
        {"forced", pe, kLoadBinary},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::ResetDatabase();
        const std::string path = Scratch(row.name);
        WriteFile(path, row.bytes);
        std::string error;
        ASSERT_TRUE(host::LoadFileDatabase(path, row.mode, error)) << error;
        const auto size = static_cast<std::uint32_t>(row.bytes.size());
        EXPECT_EQ(Segments(), (std::vector<Segment>{{".data", 0, size}}));
        std::vector<std::uint8_t> bytes(size);
        EXPECT_TRUE(get_many_bytes(0, bytes.data(), size));
        EXPECT_EQ(bytes, row.bytes);
        std::filesystem::remove(path);
    }
}

// The same bytes load as a data segment under kLoadAuto; asking for a format by name rules out
// that fallback. A missing file is refused even under kLoadAuto, and after all three failures the
// database still has no segments.
TEST_F(FileDatabaseTest, AFileThatDoesNotLoadAsAskedIsRefused) {
    const std::string path = Scratch("dos");
    WriteFile(path, {'M', 'Z', 0x90, 0, 3, 0, 0, 0});
    std::string error;
    EXPECT_FALSE(host::LoadFileDatabase(path, kLoadPe, error));
    EXPECT_NE(error.find("format"), std::string::npos) << error;
    EXPECT_FALSE(host::LoadFileDatabase(path, kLoadElf, error));
    EXPECT_FALSE(host::LoadFileDatabase(Scratch("missing"), kLoadAuto, error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    EXPECT_EQ(areacb_t_get_area_qty(&segs), 0);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrel
