#include "plugin/stand_in_host/file_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_entropy.h"
#include "plugin/host/host_kernel.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/plugin/host_fixture.h"

namespace kestrel {
namespace {

struct Segment {
    std::string name;
    std::uint32_t start, size;
    bool operator==(const Segment&) const = default;
};

std::vector<Segment> Segments() {
    std::vector<Segment> segments;
    for (int i = 0; i < areacb_t_get_area_qty(&segs); ++i) {
        segment_t* segment = areacb_t_getn_area(&segs, i);
        char name[256] = {};
        get_segm_name(segment, name, sizeof name);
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
    for (std::int32_t i = 0; file.GetSectionInfo(i, name, 256, start, size, entropy); ++i) {
        if (start != 0 && size != 0) {
            rows.push_back({std::string(name, name + std::wcslen(name)), start, size});
        }
    }
    return rows;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FileDatabaseTest : public testing::HostDatabaseTest {
  protected:
    std::string Scratch(const char* name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return (std::filesystem::temp_directory_path() / (std::string(info->name()) + "-" + name)).string();
    }
};

// Real compiler output: every loaded row is a segment, in table order, holding the bytes the reader measured.
TEST_F(FileDatabaseTest, ExecutablesGiveOneSegmentPerLoadedSection) {
    struct Fixture {
        const char* path;
        bool pe;
    };
    for (const Fixture& fixture : {Fixture{KESTREL_FIXTURE_PE, true}, Fixture{KESTREL_FIXTURE_ELF, false}}) {
        SCOPED_TRACE(fixture.path);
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
            EXPECT_EQ(ByteEntropy(bytes.data(), segment.size),
                      reader->CalcEntropy(segment.start, segment.size));
        }
    }
}

TEST_F(FileDatabaseTest, BytesBeyondTheFileFailToRead) {
    // The image cut in the middle of its last section with file bytes.
    const std::vector<std::uint8_t> whole = FileBytes(KESTREL_FIXTURE_PE);
    PeEntropyFile full(KESTREL_FIXTURE_PE);
    const std::vector<Segment> rows = LoadedRows(full);
    ASSERT_FALSE(rows.empty());
    const Segment last = rows.back();
    const std::int64_t lastOffset = full.AddressToOffset(last.start);
    ASSERT_GE(lastOffset, 0);
    const auto cut = static_cast<std::size_t>(lastOffset) + last.size / 2;
    const std::string path = Scratch("cut.exe");
    WriteFile(path, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});

    std::string error;
    ASSERT_TRUE(host::LoadFileDatabase(path, kLoadPe, error)) << error;
    ASSERT_EQ(Segments().back(), last);
    std::vector<std::uint8_t> bytes(last.size, 0xEE);
    EXPECT_FALSE(get_many_bytes(last.start, bytes.data(), last.size));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + last.size / 2,
                           whole.begin() + static_cast<std::ptrdiff_t>(lastOffset)));
    EXPECT_EQ(bytes[last.size / 2], 0xEE);
    EXPECT_TRUE(get_many_bytes(last.start, bytes.data(), last.size / 2));
    std::filesystem::remove(path);
}

TEST_F(FileDatabaseTest, OtherFilesAreOneDataSegment) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        LoadMode mode;
    };
    const std::vector<std::uint8_t> pe = FileBytes(KESTREL_FIXTURE_PE);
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
