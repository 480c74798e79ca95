// The CLR data of .NET assemblies that mcs compiles, against what Mono's own readers list: pedump's CLI
// header, metadata and stream offsets, monodis's manifest of managed resources. A damaged ManifestResource
// table and metadata outside every section are warned and cut.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "formats/file_map.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::formats {
namespace {

using testing::Bytes;

// The regions of the map's one slice, by name.
std::map<std::string, Region> ByName(const FileMap& map) {
    // Callers need a map with at least one slice: at(0) throws std::out_of_range on a map that has
    // none.
    std::map<std::string, Region> regions;
    for (const Region& region : map.slices.at(0).regions) {
        // emplace keeps the first region of a name and drops later ones, so a lookup yields the
        // earliest in the slice's order.
        regions.emplace(region.name, region);
    }
    return regions;
}

// Base 16 takes digits with or without a 0x prefix. Text without a leading hex digit would throw,
// but the patterns below capture at least one.
std::uint64_t Hex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

// An assembly with two managed resources: text, and random bytes that must come out random.
struct Assembly {
    // A member, not a local of the constructor, because the tests return to this directory for
    // h.exe and for the original resource files.
    testing::TempDir dir;
    std::string path;
    Assembly() {
        // The && chain stops at the first step that fails, so a missing input is reported instead
        // of being compiled around. The name after each comma in -resource is the one the manifest
        // carries and the tests look up.
        const testing::ShellResult made = testing::Shell(
            "cd " + testing::Quoted(dir.path().string()) +
            " && printf 'using System;\\nclass Hello { static void Main() { Console.WriteLine(\"kestrel\"); "
            "} }\\n'"
            " > h.cs && seq 1 500 > numbers.txt && head -c 6000 /dev/urandom > noise.bin && " +
            testing::Quoted(KESTREL_MCS) +
            " -out:h.exe -resource:numbers.txt,Kestrel.Numbers -resource:noise.bin,Kestrel.Noise h.cs");
        // ASSERT_TRUE returns from its function and cannot be used in a constructor. A failed
        // build is therefore recorded here, and the test runs on to its own assertions.
        EXPECT_TRUE(made.ok) << made.output;
        path = dir.File("h.exe");
    }
};

TEST(ClrData, TheHeaderMetadataAndStreamsAreWherePedumpSaysTheyAre) {
    ASSERT_TRUE(testing::Found(KESTREL_MCS) && testing::Found(KESTREL_PEDUMP)) << "mcs and pedump (Mono)";
    Assembly assembly;
    const testing::ShellResult listed = testing::Shell(testing::Quoted(KESTREL_PEDUMP) + " " + assembly.path);
    ASSERT_TRUE(listed.ok) << listed.output;
    const std::string& text = listed.output;
    // Each search overwrites m, so its groups are turned into numbers before the next one. They
    // point into the text searched, which has to stay alive until then.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Image Base \(0x400000\): 0x([0-9a-f]+))"))) << text;
    const std::uint64_t base = Hex(m[1]);
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(CLI Header: 0x([0-9a-f]+) \[0x([0-9a-f]+)\])")))
        << text;
    const std::uint64_t cli = Hex(m[1]);
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Metadata: 0x([0-9a-f]+) \[0x([0-9a-f]+)\])")))
        << text;
    const std::uint64_t metadata = Hex(m[1]);
    const std::uint64_t metadataSize = Hex(m[2]);
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Resources at: 0x([0-9a-f]+) \[0x([0-9a-f]+)\])")))
        << text;
    const std::uint64_t resources = Hex(m[1]);
    const std::uint64_t resourcesSize = Hex(m[2]);

    const FileMap map = MapFile(assembly.path);
    ASSERT_EQ(map.status, MapStatus::kOk) << map.error;
    const std::map<std::string, Region> regions = ByName(map);
    ASSERT_EQ(regions.count("CLI header"), 1u);
    // pedump prints addresses relative to the image base, while regions carry absolute ones. With
    // a base of 0x400000, a header at 0x2008 is expected at 0x402008.
    EXPECT_EQ(regions.at("CLI header").address, base + cli);
    // The CLI header has a fixed length of 72 bytes (0x48).
    EXPECT_EQ(regions.at("CLI header").size, 72u);
    ASSERT_EQ(regions.count("CLR metadata"), 1u);
    EXPECT_EQ(regions.at("CLR metadata").address, base + metadata);
    EXPECT_EQ(regions.at("CLR metadata").size, metadataSize);
    ASSERT_EQ(regions.count("managed resources"), 1u);
    EXPECT_EQ(regions.at("managed resources").address, base + resources);
    EXPECT_EQ(regions.at("managed resources").size, resourcesSize);

    // "Tables (#~): 0x0000006c - 0x0000014c [224 == 0x000000e0]", offsets from the metadata root.
    const std::map<std::string, std::string> streamNames{{"Tables (#~)", "#~"},
                                                         {"Strings", "#Strings"},
                                                         {"Blob", "#Blob"},
                                                         {"User string", "#US"},
                                                         {"GUID", "#GUID"}};
    // Groups: 1 the label, 2 the start, 3 the end, both in hex, and 4 the size in decimal. In the
    // sample line above, 0x14c - 0x6c = 0xe0, which is 224.
    const std::regex stream(
        R"(\s(Tables \(#~\)|Strings|Blob|User string|GUID): 0x([0-9a-f]+) - 0x([0-9a-f]+) \[(\d+))");
    std::size_t streams = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), stream); it != std::sregex_iterator();
         ++it) {
        // The labels in the pattern and the keys of streamNames must stay the same set: at()
        // throws for a label without an entry.
        const std::string name = streamNames.at((*it)[1]);
        ASSERT_EQ(regions.count(name), 1u) << name;
        EXPECT_EQ(regions.at(name).kind, RegionKind::kTable) << name;
        EXPECT_EQ(regions.at(name).address, base + metadata + Hex((*it)[2])) << name;
        EXPECT_EQ(regions.at(name).size, std::stoull((*it)[4])) << name;
        ++streams;
    }
    // Without this count, a change in pedump's wording would match nothing and the loop would pass
    // without checking a stream.
    EXPECT_EQ(streams, 5u);
}

TEST(ClrData, ManagedResourcesAreNamedAsMonodisListsThem) {
    ASSERT_TRUE(testing::Found(KESTREL_MCS) && testing::Found(KESTREL_MONODIS)) << "mcs and monodis (Mono)";
    Assembly assembly;
    const testing::ShellResult listed =
        testing::Shell(testing::Quoted(KESTREL_MONODIS) + " --manifest " + assembly.path);
    ASSERT_TRUE(listed.ok) << listed.output;
    const FileMap map = MapFile(assembly.path);
    const std::map<std::string, Region> regions = ByName(map);
    ASSERT_EQ(regions.count("managed resources"), 1u);
    const Region& all = regions.at("managed resources");
    const Bytes file = testing::ReadBytes(assembly.path);
    // "1: public 'Kestrel.Numbers' at offset 0 in current module"
    const std::regex row(R"(\d+: \w+ '([^']+)' at offset (\d+) in current module)");
    std::size_t named = 0;
    for (auto it = std::sregex_iterator(listed.output.begin(), listed.output.end(), row);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        ASSERT_EQ(regions.count(name), 1u) << name;
        const Region& resource = regions.at(name);
        EXPECT_EQ(resource.kind, RegionKind::kResource);
        // Each resource's bytes follow its 4-byte length, at monodis's offset in the resources.
        EXPECT_EQ(resource.offset, all.offset + std::stoull((*it)[2]) + 4) << name;
        // Whole vectors are compared below, so a wrong size fails as well as a wrong byte.
        const Bytes original =
            testing::ReadBytes(assembly.dir.File(name == "Kestrel.Numbers" ? "numbers.txt" : "noise.bin"));
        // Must stop the test: the iterators built next would run past the end of the file's bytes.
        ASSERT_LE(resource.offset + resource.size, file.size());
        EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(resource.offset),
                        file.begin() + static_cast<std::ptrdiff_t>(resource.offset + resource.size)),
                  original)
            << name;
        ++named;
    }
    EXPECT_EQ(named, 2u) << listed.output;
    // 6000 random bytes do not reach 8 bits per byte, since 256 values never come out quite
    // evenly; about 7.97 is typical, so 7.9 leaves room.
    EXPECT_GT(regions.at("Kestrel.Noise").entropy, 7.9) << "the random resource is measured as such";
}

// Hostile CLR data: a ManifestResource table of 2^32 - 1 rows in a few bytes, and a metadata RVA that no
// section holds. Both are warned; the rest of the map stands.
TEST(ClrData, DamagedTablesAndDirectoriesAreWarnedAndCut) {
    ASSERT_TRUE(testing::Found(KESTREL_MCS));
    Assembly assembly;
    Bytes file = testing::ReadBytes(assembly.path);
    // The intact file is mapped first, to learn the offsets at which the two copies are damaged.
    const std::map<std::string, Region> regions = ByName(MapFile(assembly.path));
    ASSERT_EQ(regions.count("#~"), 1u);
    // The row counts follow the 24-byte head; ManifestResource (0x28) is the last table this assembly has.
    const std::uint64_t tables = regions.at("#~").offset;
    // A little-endian 64-bit mask at byte 8 of the stream: bit n is set when table n is present.
    std::uint64_t valid = 0;
    for (std::uint64_t i = 0; i < 8; ++i) {
        valid |= std::uint64_t{file[tables + 8 + i]} << (8 * i);
    }
    // Equal to 1 only if bit 0x28 is set and no higher bit is.
    ASSERT_EQ(valid >> 0x28, 1u) << "ManifestResource is the last table";
    // Only tables that are present have a 4-byte row count, in table order, so the last count
    // follows popcount - 1 others. With 9 tables it lies at 24 + 4 * 8 = 56.
    const std::uint64_t counts =
        tables + 24 + 4 * (static_cast<std::uint64_t>(__builtin_popcountll(valid)) - 1);
    Bytes many = file;
    for (std::uint64_t i = 0; i < 4; ++i) {
        many[counts + i] = 0xFF;
    }
    const FileMap cut = MapBytes(many);
    ASSERT_EQ(cut.status, MapStatus::kOk);
    const std::map<std::string, Region> left = ByName(cut);
    // The resource names are read through the damaged table, so they go; the stream's own region
    // does not depend on its rows.
    EXPECT_EQ(left.count("Kestrel.Numbers"), 0u);
    EXPECT_EQ(left.count("#~"), 1u);
    bool warned = false;
    for (const std::string& warning : cut.slices[0].warnings) {
        warned = warned || warning.find("ManifestResource table passes the end") != std::string::npos;
    }
    EXPECT_TRUE(warned);

    // The CLI header's metadata RVA (at 8) moved past every section.
    const std::uint64_t cli = regions.at("CLI header").offset;
    // Copied from the undamaged bytes, so that only this one fault is present.
    Bytes away = file;
    // The RVA is little-endian, so its fourth byte is the highest: 0x00002068 would become
    // 0x7F002068.
    away[cli + 8 + 3] = 0x7F;
    const FileMap outside = MapBytes(away);
    ASSERT_EQ(outside.status, MapStatus::kOk);
    EXPECT_EQ(ByName(outside).count("CLR metadata"), 0u);
    EXPECT_EQ(ByName(outside).count("CLI header"), 1u);
    // Reset, or the first warning found above would satisfy the check below.
    warned = false;
    for (const std::string& warning : outside.slices[0].warnings) {
        warned = warned || warning.find("CLR metadata lie outside") != std::string::npos;
    }
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace kestrel::formats
