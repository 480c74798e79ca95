// Embedded files in the map, mapped in turn: a firmware image laid out by the real tools is accounted for
// byte by byte down to the AArch64 programs inside its squashfs, the record nests each map under its region,
// and hostile nesting (a thousand gzip layers, a bomb) stops at the stated bounds with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "writers/json_record.h"
#include "writers/text_table.h"

namespace kestrel::analysis {
namespace {

using formats::Region;
using formats::RegionKind;
using testing::Bytes;

std::string SourceDir() {
    const char* dir = std::getenv("KESTREL_SOURCE_DIR");
    return dir == nullptr ? std::string(KESTREL_SOURCE_DIR) : std::string(dir);
}

// A raw slice's regions cover its bytes exactly once, in order: every byte accounted for. Empty regions (a
// file system's files that lie wholly in a shared fragment) claim none.
void ExpectTiled(const formats::Slice& slice, const std::string& where) {
    std::uint64_t at = slice.offset;
    for (const Region& region : slice.regions) {
        if (region.size == 0) {
            continue;
        }
        EXPECT_EQ(region.offset, at) << where;
        at = region.offset + region.size;
    }
    EXPECT_EQ(at, slice.offset + slice.size) << where;
}

// Every raw slice at every level tiled; the AArch64 ELF files found at any depth counted, with the deepest
// level reached.
void Walk(const FileAnalysis& analysis, unsigned depth, std::size_t& elves, unsigned& deepest) {
    deepest = std::max(deepest, depth);
    for (const formats::Slice& slice : analysis.map.slices) {
        if (slice.format == formats::SliceFormat::kRaw) {
            ExpectTiled(slice, "a raw slice at depth " + std::to_string(depth));
        }
        if (slice.format == formats::SliceFormat::kElf64 && slice.machine == "AArch64") {
            ++elves;
        }
    }
    for (const NestedAnalysis& nested : analysis.nested) {
        Walk(*nested.analysis, depth + 1, elves, deepest);
    }
}

TEST(FirmwareImage, EveryByteIsAccountedForDownToTheProgramsInItsRoot) {
    testing::TempDir dir;
    const testing::ShellResult made =
        testing::Shell("sh " + testing::Quoted(SourceDir() + "/tests/embedded/make_firmware.sh") + " " +
                       testing::Quoted(dir.path().string()));
    ASSERT_TRUE(made.ok) << made.output;
    const FileAnalysis analysis = AnalyzeFile(dir.File("firmware.bin"));
    ASSERT_EQ(analysis.map.status, formats::MapStatus::kOk);
    ASSERT_EQ(analysis.map.slices.size(), 1u);
    const formats::Slice& top = analysis.map.slices[0];
    ExpectTiled(top, "the image");

    // The parts where the script laid them, each an embedded region of its format and size.
    std::ifstream layout(dir.File("layout"));
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> parts;
    while (layout >> name >> offset >> size) {
        parts[name] = {offset, size};
    }
    std::size_t embedded = 0;
    for (const Region& region : top.regions) {
        if (region.kind != RegionKind::kEmbedded) {
            continue;
        }
        ++embedded;
        ASSERT_TRUE(region.embedded.has_value());
        ASSERT_EQ(parts.count(region.embedded->format), 1u) << region.embedded->format;
        EXPECT_EQ(region.offset, parts[region.embedded->format].first) << region.embedded->format;
        EXPECT_EQ(region.size, parts[region.embedded->format].second) << region.embedded->format;
    }
    EXPECT_EQ(embedded, 3u) << "uImage, squashfs and PKCS#7";

    // The kernel in the uImage and the three programs in the root, each mapped as an AArch64 ELF.
    std::size_t elves = 0;
    unsigned deepest = 0;
    Walk(analysis, 0, elves, deepest);
    EXPECT_EQ(elves, 4u);
    EXPECT_EQ(deepest, 2u) << "the squashfs (1), whose files are mapped decoded (2)";

    // The record nests each map under its region: the uImage's own bytes, then the xz stream's decoded ones.
    const nlohmann::ordered_json record = writers::JsonRecord(analysis);
    const nlohmann::ordered_json* uimage = nullptr;
    for (const auto& region : record["slices"][0]["regions"]) {
        if (region["kind"] == "embedded" && region["format"] == "uImage") {
            uimage = &region;
        }
    }
    ASSERT_NE(uimage, nullptr);
    const auto& inner = (*uimage)["map"];
    EXPECT_EQ(inner["offsets"], "embedded");
    EXPECT_EQ(inner["base"], parts["uImage"].first);
    const auto& xz = inner["slices"][0]["regions"][1];
    EXPECT_EQ(xz["format"], "xz");
    EXPECT_EQ(xz["offset"], 64u);
    EXPECT_EQ(xz["map"]["offsets"], "decoded");
    EXPECT_EQ(xz["map"]["slices"][0]["format"], "ELF64");
    EXPECT_EQ(xz["map"]["slices"][0]["machine"], "AArch64");
    EXPECT_EQ(xz["decoded_size"], xz["map"]["size"]);

    // The table shows what each embedded file holds under its row.
    std::ostringstream text;
    writers::WriteTextTable(text, analysis);
    EXPECT_NE(text.str().find("decoded: ELF64 AArch64 little-endian at 0x0"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("holds: raw at 0x0"), std::string::npos) << text.str();
}

Bytes Python(const testing::TempDir& dir, const std::string& script) {
    const testing::ShellResult run =
        testing::Shell("python3 -c " + testing::Quoted(script) + " > " + testing::Quoted(dir.File("out")));
    EXPECT_TRUE(run.ok) << run.output;
    return testing::ReadBytes(dir.File("out"));
}

// An archive's own later entries are parts of it, not archives inside it: the nested map of a tar holds the
// files its entries hold, not the rest of the tar again from its second header on.
TEST(ArchiveNesting, LaterEntriesAreNotArchivesInside) {
    testing::TempDir dir;
    const testing::ShellResult made =
        testing::Shell("cd " + testing::Quoted(dir.path().string()) +
                       " && mkdir t && printf 'one' > t/a && printf 'two' > t/b && printf 'three' > t/c && "
                       "tar --format=ustar -b 1 -cf t.tar t");
    ASSERT_TRUE(made.ok) << made.output;
    const FileAnalysis analysis = AnalyzeFile(dir.File("t.tar"));
    ASSERT_EQ(analysis.nested.size(), 1u);
    std::vector<std::string> entries;
    for (const formats::Slice& slice : analysis.nested[0].analysis->map.slices) {
        for (const Region& region : slice.regions) {
            if (region.kind != RegionKind::kEmbedded) {
                continue;
            }
            ASSERT_TRUE(region.embedded.has_value());
            EXPECT_NE(region.embedded->format, "tar") << region.name << " at " << region.offset;
            EXPECT_TRUE(region.embedded->entry.has_value()) << region.name << " at " << region.offset;
            entries.push_back(region.name);
        }
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"t/a", "t/b", "t/c"}));
}

// A thousand gzip layers: mapped to the stated depth, then a warning; the work stops there.
TEST(HostileNesting, AThousandGzipLayersStopAtTheDepth) {
    testing::TempDir dir;
    const Bytes layers = Python(dir,
                                "import gzip, sys\nb = b\"kestrel \" * 64\nfor _ in range(1000): b = "
                                "gzip.compress(b, mtime=0)\nsys.stdout.buffer.write(b)");
    ASSERT_FALSE(layers.empty());
    AnalysisOptions options;
    const FileAnalysis analysis = AnalyzeBytes(layers, options);
    std::size_t elves = 0;
    unsigned deepest = 0;
    Walk(analysis, 0, elves, deepest);
    EXPECT_EQ(deepest, options.nesting.depth);
    // The warning is on the deepest map that still had embedded files.
    const FileAnalysis* level = &analysis;
    while (!level->nested.empty()) {
        level = level->nested[0].analysis.get();
    }
    bool warned = false;
    for (const FileAnalysis* at = &analysis; at != nullptr;
         at = at->nested.empty() ? nullptr : at->nested[0].analysis.get()) {
        for (const std::string& warning : at->map.warnings) {
            warned = warned || warning.find("levels deep are not mapped") != std::string::npos;
        }
    }
    EXPECT_TRUE(warned);
    EXPECT_EQ(level->map.slices[0].regions[0].kind, RegionKind::kEmbedded)
        << "the layer not mapped is still named";
}

// A bomb: 64 MiB of zeros in 64 KiB of gzip. The decoded bytes mapped stop at the per-file cap (1 MiB plus 64
// times the file's size), and a warning says so.
TEST(HostileNesting, ABombIsMappedOnlyUpToTheDecodedCap) {
    testing::TempDir dir;
    const Bytes bomb =
        Python(dir, "import gzip, sys\nsys.stdout.buffer.write(gzip.compress(bytes(64 << 20), 9, mtime=0))");
    ASSERT_GT(bomb.size(), 0u);
    ASSERT_LT(bomb.size(), 128u * 1024);
    const FileAnalysis analysis = AnalyzeBytes(bomb);
    ASSERT_EQ(analysis.nested.size(), 1u);
    const std::uint64_t cap = (std::uint64_t{1} << 20) + 64 * bomb.size();
    EXPECT_LE(analysis.nested[0].analysis->map.size, cap);
    EXPECT_GT(analysis.nested[0].analysis->map.size, 0u);
    bool warned = false;
    for (const std::string& warning : analysis.map.warnings) {
        warned = warned || warning.find("cap of decoded bytes") != std::string::npos;
    }
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace kestrel::analysis
