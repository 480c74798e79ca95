// Where the dialog's readers and the map both read a file (PE32 images and ELF32 files), they agree. The
// mapping from a PeEntropyFile or ElfEntropyFile row to the map:
//   row i                 is the map's section of index i, and the map lists exactly as many sections;
//   name                  the same bytes, except a PE name "/N", which the map resolves in the string table;
//   start                 the low 32 bits of the region's address (ImageBase + VirtualAddress, sh_addr);
//   size                  PE: the region's size (SizeOfRawData); ELF: its vsize (sh_size);
//   entropy               the region's entropy, bit for bit,
// except for sections without file bytes (an ELF NOBITS section, a PE section whose raw data pointer is 0):
// the map gives them size 0 and entropy 0, where the row measures the bytes at their offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "formats/file_map.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/formats/map_test_support.h"
#include "tests/sources/section_rows.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& name) {
    std::wstring wide;
    for (const char c : name) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

void ExpectAgreement(const std::vector<SectionRow>& rows, const FileMap& map, bool pe) {
    ASSERT_EQ(map.slices.size(), 1u);
    std::map<std::uint64_t, const Region*> sections;
    for (const Region& region : map.slices[0].regions) {
        if (region.kind == RegionKind::kSection) {
            sections[*region.index] = &region;
        }
    }
    ASSERT_EQ(sections.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const SectionRow& row = rows[i];
        const Region& region = *sections.at(i);
        if (!(pe && row.name.starts_with(L"/"))) {
            // The row's name is cut to the dialog's 32 characters.
            EXPECT_EQ(row.name, Wide(region.name).substr(0, 31));
        }
        EXPECT_EQ(row.start, static_cast<std::uint32_t>(region.address.value_or(0)));
        const bool noFileBytes =
            pe ? region.size == 0 && region.offset == 0 : region.size == 0 && region.vsize != 0u;
        EXPECT_EQ(row.size, pe ? (noFileBytes ? row.size : region.size) : region.vsize.value_or(0));
        if (!noFileBytes) {
            EXPECT_EQ(row.entropy, region.entropy);
        }
    }
}

// Compares the two readers on one file, if both read it: the dialog's reader loads it and the map reads
// it in the same layout. Returns whether it compared.
bool Compare(const fs::path& file) {
    SCOPED_TRACE(file.string());
    const Bytes bytes = ReadBytes(file);
    const FileMap map = formats::MapBytes(bytes);
    if (map.slices.size() != 1) {
        return false;
    }
    const SliceFormat format = map.slices[0].format;
    if (format == SliceFormat::kPe32) {
        PeEntropyFile source(FromBytes{}, bytes);
        if (source.status == kEntropyOk && source.sectionCount >= 0) {
            ExpectAgreement(ListSections(source), map, true);
            return true;
        }
    } else if (format == SliceFormat::kElf32) {
        ElfEntropyFile source(FromBytes{}, bytes);
        if (source.status == kEntropyOk && source.sectionCount >= 0) {
            ExpectAgreement(ListSections(source), map, false);
            return true;
        }
    }
    return false;
}

TEST(Agreement, DialogReadersAndTheMapAgreeOnEveryPe32AndElf32TestFile) {
    TempDir dir;
    std::vector<fs::path> files;
    // Real compilers' output, as the source tests build it.
    const std::string sample = std::string(KESTREL_SOURCE_DIR) + "/tests/sources/data/sample.c";
    for (const auto& [compiler, flags] :
         {std::pair{KESTREL_MINGW32_CC, "-O2 -g"}, std::pair{KESTREL_HOST_CC, "-m32 -O2 -g"},
          std::pair{KESTREL_HOST_CC, "-m32 -O2 -c"}}) {
        ASSERT_TRUE(Found(compiler));
        files.push_back(
            dir.File("sample" + std::to_string(files.size()) + ".exe"));  // mingw adds .exe otherwise
        const ShellResult run = Shell(Quoted(compiler) + " " + flags + " -o " +
                                      Quoted(files.back().string()) + " " + Quoted(sample));
        ASSERT_TRUE(run.ok) << run.output;
    }
    // The fuzz seeds: compiler output and the builders' layouts.
    for (const char* kind : {"pe", "elf"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(KESTREL_FUZZ_SEED_DIR) / kind)) {
            files.push_back(entry.path());
        }
    }
    std::size_t compared = 0;
    std::string skipped;
    for (const fs::path& file : files) {
        if (Compare(file)) {
            ++compared;
        } else {
            skipped += " " + file.filename().string();
        }
    }
    // Every file but the PE32+ seed, whose image base the dialog reads in the PE32 layout.
    EXPECT_EQ(compared, files.size() - 1) << "not read by both:" << skipped;
}

}  // namespace
}  // namespace kestrel::testing
