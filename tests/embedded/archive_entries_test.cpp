// Archives' entries read by libarchive: archives made by the real tools (zip, tar, cpio, 7z) are laid out
// entry by entry as the tools' own listings say, stored entries at the place of their bytes and compressed
// ones decoded and mapped in their decoded bytes; a bomb, a nest of zips, a cut archive and an entry cap stay
// within the stated bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "containers/archive_entries.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "writers/json_record.h"

namespace kestrel::analysis {
namespace {

using formats::Region;
using formats::RegionKind;
using testing::Bytes;

// The contents every archive of these tests holds: random bytes (which zip stores), text (which it
// deflates) and a real program.
void MakeTree(const testing::TempDir& dir) {
    const testing::ShellResult made = testing::Shell(
        "cd " + testing::Quoted(dir.path().string()) +
        " && mkdir -p t/sub && head -c 5000 /dev/urandom > t/rand && seq 1 3000 > t/sub/seq.txt && "
        "cp \"$(which true)\" t/true");
    ASSERT_TRUE(made.ok) << made.output;
}

struct Listed {
    std::uint64_t size = 0;
    std::uint64_t packed = 0;  // zip's compressed size, an ISO 9660 image's offset of the content
    std::string method;
    std::uint64_t offset = 0;
};

// The regular files of a real tool's listing, by name.
std::map<std::string, Listed> ToolListing(const std::string& format, const std::string& archive) {
    const std::string quoted = testing::Quoted(archive);
    const std::string command = format == "zip"        ? "unzip -Z -l " + quoted
                                : format == "tar"      ? "tar tvf " + quoted
                                : format == "cpio"     ? "cpio -itv --quiet < " + quoted
                                : format == "ISO 9660" ? "isoinfo -R -l -i " + quoted
                                : format == "squashfs" ? "unsquashfs -lls " + quoted
                                                       : "7z l -slt " + quoted;
    const testing::ShellResult run = testing::Shell(command);
    EXPECT_TRUE(run.ok) << run.output;
    std::map<std::string, Listed> files;
    std::istringstream lines(run.output);
    std::string line;
    std::string path;
    std::uint64_t size = 0;
    std::string folder;
    while (std::getline(lines, line)) {
        if (line.starts_with("Directory listing of /")) {
            folder = line.substr(std::string_view("Directory listing of /").size());
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        if (format == "7z") {
            if (fields.size() == 3 && fields[0] == "Path") {
                path = fields[2];
            } else if (fields.size() == 3 && fields[0] == "Size") {
                size = std::stoull(fields[2]);
            } else if (fields.size() >= 3 && fields[0] == "Attributes" &&
                       fields[2].find('D') == std::string::npos && size > 0) {
                files[path] = {size, 0, ""};
            }
            continue;
        }
        if (fields.empty() || fields[0].empty() || fields[0][0] != '-') {
            continue;
        }
        // Folders: a JAR lists them with the attributes of files, by a name ending in a slash.
        if (format == "zip" && fields.size() >= 10 && !fields.back().ends_with('/')) {
            files[fields.back()] = {std::stoull(fields[3]), std::stoull(fields[5]), fields[6]};
        } else if (format == "squashfs" && fields.size() >= 6) {
            const std::string root = "squashfs-root/";
            const std::string& name = fields.back();
            files[name.starts_with(root) ? name.substr(root.size()) : name] = {std::stoull(fields[2]), 0, ""};
        } else if (format == "tar" && fields.size() >= 6) {
            const std::string& name = fields.back();
            files[name.starts_with("./") ? name.substr(2) : name] = {std::stoull(fields[2]), 0, ""};
        } else if (format == "cpio" && fields.size() >= 9) {
            files[fields.back()] = {std::stoull(fields[4]), 0, ""};
        } else if (format == "ISO 9660" && fields.size() >= 11 && fields[8] == "[") {
            // isoinfo gives the extent's first block: the content's place in the image.
            files[folder + fields.back()] = {std::stoull(fields[4]), std::stoull(fields[9]) * 2048, ""};
        }
    }
    return files;
}

// The map of the archive that is the whole file: the nested map under its one embedded region.
const FileAnalysis& ArchiveMap(const FileAnalysis& analysis) {
    static const FileAnalysis none;
    if (analysis.nested.size() != 1) {
        ADD_FAILURE() << "the file holds " << analysis.nested.size()
                      << " mapped embedded files, not one archive";
        return none;
    }
    return *analysis.nested[0].analysis;
}

const NestedAnalysis* NestedOf(const FileAnalysis& analysis, RegionId id) {
    for (const NestedAnalysis& nested : analysis.nested) {
        if (nested.region == id) {
            return &nested;
        }
    }
    return nullptr;
}

struct ToolCase {
    std::string format;
    std::string make;  // run in the folder t
    std::string archive;
};

class RealArchives : public ::testing::TestWithParam<ToolCase> {};

TEST_P(RealArchives, EntriesAreLaidOutAsTheToolListsThem) {
    const ToolCase& c = GetParam();
    testing::TempDir dir;
    MakeTree(dir);
    const testing::ShellResult made =
        testing::Shell("cd " + testing::Quoted(dir.File("t")) + " && " + c.make);
    ASSERT_TRUE(made.ok) << made.output;
    const std::string archive = dir.File(c.archive);
    const std::map<std::string, Listed> listed = ToolListing(c.format, archive);
    ASSERT_EQ(listed.size(), 3u) << "rand, seq.txt and true";
    const Bytes bytes = testing::ReadBytes(archive);

    const FileAnalysis analysis = AnalyzeFile(archive);
    ASSERT_EQ(analysis.map.slices.size(), 1u);
    ASSERT_EQ(analysis.map.slices[0].regions[0].embedded->format, c.format);
    const FileAnalysis& inner = ArchiveMap(analysis);
    std::map<std::string, Listed> found;
    std::uint64_t at = 0;
    ForEachRegion(inner.map, [&](RegionId id, const Region& region) {
        if (region.size > 0) {
            EXPECT_EQ(region.offset, at) << "every byte of the archive in one region: " << region.name;
            at = region.offset + region.size;
        }
        if (region.kind != RegionKind::kEmbedded) {
            return;
        }
        ASSERT_TRUE(region.embedded && region.embedded->entry) << region.name;
        const NestedAnalysis* nested = NestedOf(inner, id);
        ASSERT_NE(nested, nullptr) << region.name;
        const std::string name = region.name.starts_with("./") ? region.name.substr(2) : region.name;
        const std::string original = dir.File("t/" + name);
        if (!region.embedded->entryDecoded) {
            // Stored: the region is the content itself, where the archive holds it.
            EXPECT_FALSE(nested->decoded);
            EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(region.offset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(region.offset + region.size)),
                      testing::ReadBytes(original))
                << name;
            found[name] = {region.size, region.size, "stor", region.offset};
        } else {
            // Compressed: the region is the compressed data (empty where entries are packed together), and
            // the content is mapped in its decoded bytes.
            EXPECT_TRUE(nested->decoded) << name;
            EXPECT_EQ(nested->analysis->map.size, region.embedded->decodedSize.value_or(0)) << name;
            found[name] = {nested->analysis->map.size, region.size, "defN"};
        }
        if (name == "true") {
            ASSERT_FALSE(nested->analysis->map.slices.empty());
            EXPECT_EQ(nested->analysis->map.slices[0].format, formats::SliceFormat::kElf64)
                << "the program is mapped";
            EXPECT_EQ(region.embedded->format, "ELF");
        }
    });
    EXPECT_EQ(at, inner.map.size);
    ASSERT_EQ(found.size(), listed.size());
    for (const auto& [name, entry] : listed) {
        ASSERT_EQ(found.count(name), 1u) << name;
        EXPECT_EQ(found[name].size, entry.size) << name;
        if (c.format == "ISO 9660") {
            EXPECT_EQ(found[name].offset, entry.packed) << name << ": the block isoinfo lists";
        }
        if (c.format == "zip") {
            EXPECT_EQ(found[name].packed, entry.packed) << name << ": the compressed size unzip lists";
            EXPECT_EQ(found[name].method == "stor", entry.method == "stor") << name << " is " << entry.method;
        }
    }

    // The record says where the entry's offsets are.
    const nlohmann::ordered_json record = writers::JsonRecord(analysis);
    const auto& regions = record["slices"][0]["regions"][0]["map"]["slices"][0]["regions"];
    bool saw = false;
    for (const auto& region : regions) {
        if (region["kind"] == "embedded" && region["name"].get<std::string>().ends_with("seq.txt")) {
            saw = true;
            EXPECT_EQ(
                region["map"]["offsets"],
                c.format == "zip" || c.format == "7z" || c.format == "squashfs" ? "decoded" : "embedded");
        }
    }
    EXPECT_TRUE(saw);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RealArchives,
    ::testing::Values(ToolCase{"zip", "zip -q -r ../a.zip .", "a.zip"},
                      ToolCase{"tar", "tar cf ../a.tar .", "a.tar"},
                      ToolCase{"cpio", "find . | cpio -o -H newc --quiet > ../a.cpio", "a.cpio"},
                      ToolCase{"7z", "7z a -bd ../a.7z . > /dev/null", "a.7z"},
                      ToolCase{"ISO 9660", "genisoimage -quiet -R -o ../a.iso .", "a.iso"},
                      ToolCase{"squashfs", "mksquashfs . ../a.sqfs -noappend -quiet -comp xz > /dev/null",
                               "a.sqfs"},
                      // A JAR's entries have their sizes after their data, in data descriptors.
                      ToolCase{"zip", "jar cfM ../a.jar .", "a.jar"}),
    [](const ::testing::TestParamInfo<ToolCase>& item) { return item.param.archive.substr(2); });

bool Warned(const std::vector<std::string>& warnings, const std::string& part) {
    for (const std::string& warning : warnings) {
        if (warning.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A zip bomb: 64 MiB of zeros deflated into a few KiB. The decoded content kept stops at the per-file cap (1
// MiB plus 64 times the file's size), with a warning.
TEST(HostileArchives, AZipBombIsDecodedOnlyUpToTheCap) {
    testing::TempDir dir;
    const testing::ShellResult made =
        testing::Shell("cd " + testing::Quoted(dir.path().string()) +
                       " && head -c 67108864 /dev/zero > zeros && zip -q -9 bomb.zip zeros");
    ASSERT_TRUE(made.ok) << made.output;
    const std::uint64_t size = testing::ReadBytes(dir.File("bomb.zip")).size();
    ASSERT_LT(size, 256u * 1024);
    const FileAnalysis analysis = AnalyzeFile(dir.File("bomb.zip"));
    const FileAnalysis& inner = ArchiveMap(analysis);
    ASSERT_EQ(inner.nested.size(), 1u);
    const std::uint64_t cap = (std::uint64_t{1} << 20) + 64 * size;
    EXPECT_GT(inner.nested[0].analysis->map.size, 0u);
    EXPECT_LE(inner.nested[0].analysis->map.size, cap);
    EXPECT_TRUE(Warned(inner.map.warnings, "cap of")) << "the archive's map says where decoding stopped";
}

// Zips nested inside zips, deeper than the depth: each level is mapped in turn down to the depth, then a
// warning; what lies deeper is named and not mapped.
TEST(HostileArchives, NestedZipsStopAtTheDepth) {
    testing::TempDir dir;
    const testing::ShellResult made = testing::Shell("cd " + testing::Quoted(dir.path().string()) +
                                                     " && seq 1 200 > z0 && for i in $(seq 1 12); do zip -q "
                                                     "$( [ $((i % 2)) = 0 ] && echo -0 ) z$i z$((i - 1))* "
                                                     "&& rm z$((i - 1))*; done");
    ASSERT_TRUE(made.ok) << made.output;
    AnalysisOptions options;
    options.nesting.depth = 6;
    const FileAnalysis analysis = AnalyzeFile(dir.File("z12.zip"), options);
    unsigned levels = 0;
    bool warned = false;
    for (const FileAnalysis* at = &analysis; at != nullptr;
         at = at->nested.empty() ? nullptr : at->nested.back().analysis.get()) {
        warned = warned || Warned(at->map.warnings, "levels deep are not mapped");
        levels += at != &analysis ? 1 : 0;
    }
    EXPECT_EQ(levels, options.nesting.depth);
    EXPECT_TRUE(warned);
}

// A self-extracting archive: a zip appended to a program, its offsets made absolute by zip -A. The zip in the
// program's overlay is listed entry by entry all the same, its stored entry's bytes where the program holds
// them.
TEST(AppendedArchives, AZipAfterAProgramIsListed) {
    testing::TempDir dir;
    MakeTree(dir);
    const testing::ShellResult made =
        testing::Shell("cd " + testing::Quoted(dir.path().string()) +
                       " && (cd t && zip -q -r ../a.zip .) && cat t/true a.zip > sfx && "
                       "zip -q -A sfx");
    ASSERT_TRUE(made.ok) << made.output;
    const FileAnalysis analysis = AnalyzeFile(dir.File("sfx"));
    const Bytes bytes = testing::ReadBytes(dir.File("sfx"));
    const Bytes random = testing::ReadBytes(dir.File("t/rand"));
    const NestedAnalysis* zip = nullptr;
    for (const NestedAnalysis& nested : analysis.nested) {
        const Region* region = analysis.Region(nested.region);
        zip = region != nullptr && region->embedded && region->embedded->format == "zip" ? &nested : zip;
    }
    ASSERT_NE(zip, nullptr);
    std::vector<std::string> names;
    ForEachRegion(zip->analysis->map, [&](RegionId, const Region& region) {
        if (region.kind != RegionKind::kEmbedded) {
            return;
        }
        names.push_back(region.name);
        if (region.name == "rand") {
            const std::uint64_t at = zip->base + region.offset;
            ASSERT_LE(at + region.size, bytes.size());
            EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + region.size)),
                      random);
        }
    });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"rand", "sub/seq.txt", "true"}));
}

// A zip cut in half is listed as far as libarchive reads it; a cap on entries stops the listing with a
// warning.
TEST(HostileArchives, ACutArchiveAndTheEntryCap) {
    testing::TempDir dir;
    MakeTree(dir);
    const testing::ShellResult made =
        testing::Shell("cd " + testing::Quoted(dir.File("t")) +
                       " && zip -q -r ../a.zip . && tar cf ../a.tar rand sub/seq.txt true");
    ASSERT_TRUE(made.ok) << made.output;
    Bytes zip = testing::ReadBytes(dir.File("a.zip"));
    zip.resize(zip.size() / 2);
    const containers::ArchiveListing cut =
        containers::ListArchive(streams::ViewReader(ByteView(zip.data(), zip.size())), zip.size(), "zip");
    EXPECT_FALSE(cut.warnings.empty());
    for (const containers::ArchiveEntry& entry : cut.entries) {
        EXPECT_LE(entry.offset + entry.extent, zip.size()) << entry.name;
    }

    const Bytes tar = testing::ReadBytes(dir.File("a.tar"));
    containers::ArchiveLimits limits;
    limits.maxEntries = 2;
    const containers::ArchiveListing capped = containers::ListArchive(
        streams::ViewReader(ByteView(tar.data(), tar.size())), tar.size(), "tar", limits);
    EXPECT_EQ(capped.entries.size(), 2u);
    EXPECT_TRUE(Warned(capped.warnings, "after the first 2"));
}

// Expected by content: a compressed stream in a raw file and an archive's compressed entries are expected
// high entropy, named with their reason; random bytes beside them, in the file or stored in the archive, are
// still findings. A stream appended to a program is what a dropper leaves: a finding, named by its format.
TEST(ExpectedByContent, IdentifiedStreamsAndCompressedEntriesAreExpected) {
    testing::TempDir dir;
    MakeTree(dir);
    const testing::ShellResult made = testing::Shell(
        "cd " + testing::Quoted(dir.path().string()) +
        " && seq 1 2000 > blob && gzip -9c < t/true >> blob && head -c 20000 /dev/urandom >> blob && "
        "cp t/true p && gzip -9c < t/true >> p && head -c 16384 /dev/urandom > t/rand && cd t && zip -q -r "
        "../a.zip .");
    ASSERT_TRUE(made.ok) << made.output;
    // Each finding by what it lies in, and whether it is expected.
    const auto findings = [](const FileAnalysis& analysis) {
        std::map<std::string, const Finding*> by;
        for (const Finding& finding : analysis.findings) {
            by[finding.what] = &finding;
        }
        return by;
    };
    const FileAnalysis raw = AnalyzeFile(dir.File("blob"));
    const auto inRaw = findings(raw);
    ASSERT_EQ(inRaw.count("gzip"), 1u);
    EXPECT_TRUE(inRaw.at("gzip")->expected);
    EXPECT_NE(inRaw.at("gzip")->why.find("gzip stream: compressed bytes, confirmed by a trial decode"),
              std::string::npos)
        << inRaw.at("gzip")->why;
    ASSERT_EQ(inRaw.count("raw bytes"), 1u) << "the random bytes are still a finding";
    EXPECT_FALSE(inRaw.at("raw bytes")->expected);
    EXPECT_EQ(raw.file.judgement.verdict, stats::Verdict::kRandom)
        << "the headline speaks of the random bytes";

    const FileAnalysis program = AnalyzeFile(dir.File("p"));
    const auto inProgram = findings(program);
    ASSERT_EQ(inProgram.count("gzip"), 1u) << "the appended stream is named by its format";
    EXPECT_FALSE(inProgram.at("gzip")->expected);

    const FileAnalysis archive = AnalyzeFile(dir.File("a.zip"));
    const auto entries = findings(ArchiveMap(archive));
    ASSERT_EQ(entries.count("true"), 1u);
    EXPECT_TRUE(entries.at("true")->expected);
    EXPECT_NE(entries.at("true")->why.find("the archive entry true: its content is stored compressed"),
              std::string::npos);
    ASSERT_EQ(entries.count("rand"), 1u) << "random bytes stored in the archive are a finding";
    EXPECT_FALSE(entries.at("rand")->expected);

    // In the file that holds the zip, its stretches run across entries: the one over the compressed entry is
    // explained by the zip's own map, the one over the stored random bytes is not, and the headline speaks of
    // it alone.
    // Stretches are cut by windows: one covers at least half of the entry it lies over.
    const auto covers = [](const Finding& finding, const Finding& entry) {
        const std::uint64_t from = std::max(finding.offset, entry.offset);
        const std::uint64_t to = std::min(finding.offset + finding.size, entry.offset + entry.size);
        return to > from && 2 * (to - from) >= entry.size;
    };
    std::size_t expected = 0;
    std::size_t unexpected = 0;
    const std::uint64_t base = archive.nested.at(0).base;
    for (const Finding& finding : archive.findings) {
        (finding.expected ? expected : unexpected) += 1;
        Finding entry = *entries.at(finding.expected ? "true" : "rand");
        entry.offset += base;
        EXPECT_TRUE(covers(finding, entry)) << finding.why;
    }
    EXPECT_EQ(expected, 1u);
    EXPECT_EQ(unexpected, 1u);
    EXPECT_NE(archive.file.judgement.reasons.at(0).find("at 0x0 inside zip"), std::string::npos)
        << "the random entry lies first in the zip: " << archive.file.judgement.reasons.at(0);
}

}  // namespace
}  // namespace kestrel::analysis
