/*
 * Maps in-memory images and freshly compiled programs with a MapStatistics attached as the
 * observer, then checks the verdict, segments and entropy it holds for the regions. Mapping is
 * what fills the observer, so it has to finish before a test calls Find with a Region from the
 * returned map. Two tests also send their bytes through AnalyzeBytes, to check the file-level
 * verdict and reasons.
 */
#include "analysis/region_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/byte_entropy.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/stats_fixtures.h"
#include "writers/json_record.h"

namespace kestrel::analysis {
namespace {

using formats::FileMap;
using formats::Region;
using formats::RegionKind;
using stats::Verdict;
namespace fixtures = stats::testing;

// The results land in the caller's object through the observer pointer, so the caller keeps both
// it and the returned map for its lookups.
FileMap MapWith(MapStatistics& statistics, const fixtures::Bytes& bytes) {
    formats::MapOptions options;
    options.observer = &statistics;
    options.bufferSize = 4096;  // many pieces, so that regions are fed across them
    return formats::MapBytes(bytes, options);
}

// Searches the first slice only and returns the first match. The reference points into the map,
// which must outlive it.
const Region& Named(const FileMap& map, RegionKind kind, const std::string& name) {
    const auto& regions = map.slices.at(0).regions;
    const auto found = std::find_if(regions.begin(), regions.end(),
                                    [&](const Region& r) { return r.kind == kind && r.name == name; });
    EXPECT_NE(found, regions.end()) << name;
    return *found;
}

// Code, then 64 KiB of random bytes, then zeros: a raw file is one region, cut at both edges.
TEST(MapStatistics, RawFileIsOneRegionCutIntoSegments) {
    // The random stretch runs from 50001 to 50001 + 65536 = 115537 and the zeros end at 155537. As
    // 50001 is 12 * 4096 + 849, the first edge falls inside a buffer rather than between two.
    const fixtures::Bytes bytes = fixtures::Join(
        {fixtures::CodeLike(50001), fixtures::RandomBytes(65536), fixtures::Repeated(40000, 0)});
    MapStatistics statistics;
    const FileMap map = MapWith(statistics, bytes);
    ASSERT_EQ(map.slices.size(), 1u);
    const Region& raw = map.slices[0].regions.at(0);
    ASSERT_EQ(raw.kind, RegionKind::kRaw);
    const RegionResult* result = statistics.Find(raw);
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->statistics.sequence.has_value());
    ASSERT_TRUE(result->segments.has_value());
    ASSERT_EQ(result->segments->size(), 3u);
    // A cut may land up to 16 bytes from the true edge.
    EXPECT_NEAR(static_cast<double>((*result->segments)[1].start), 50001.0, 16.0);
    EXPECT_NEAR(static_cast<double>((*result->segments)[1].end), 50001.0 + 65536.0, 16.0);
    EXPECT_EQ((*result->segments)[1].verdict, Verdict::kRandom);
    EXPECT_EQ(statistics.file().judgement.verdict, result->judgement.verdict);

    AnalysisOptions options;
    // The bytes are mapped a second time here. MapWith's buffer size keeps both runs alike, since
    // the offset and reasons below are compared exactly with the first run's result.
    options.map.bufferSize = 4096;
    const nlohmann::ordered_json record = writers::JsonRecord(AnalyzeBytes(bytes, options));
    // The file's headline speaks of its random stretch first, then of the file as a whole.
    EXPECT_EQ(record["verdict"], "random");
    ASSERT_EQ(record["findings"].size(), 1u);
    EXPECT_EQ(record["findings"][0]["what"], "raw bytes");
    EXPECT_EQ(record["findings"][0]["offset"], (*result->segments)[1].start);
    EXPECT_EQ(record["reasons"].back(),
              "the file as a whole: " + std::string(stats::VerdictName(result->judgement.verdict)) + ", " +
                  result->judgement.reasons[0]);
    const auto& region = record["slices"][0]["regions"][0];
    EXPECT_EQ(region["segments"].size(), 3u);
    EXPECT_EQ(region["segments"][2]["verdict"], "padding");
    // Segment ends are exclusive, so the last one equals the file size, 155537.
    EXPECT_EQ(region["segments"][2]["end"], bytes.size());
    EXPECT_TRUE(region["statistics"]["serial_correlation"].is_number());
    EXPECT_EQ(region["statistics"]["index_of_coincidence"].size(), 32u);
    EXPECT_EQ(region["reasons"][0], result->judgement.reasons[0]);
}

// A PE with code, a random section and an overlay of zeros: each judged, the random one named in the file's
// reasons, segments with absolute offsets.
TEST(MapStatistics, SectionsAndOverlayOfAnExecutable) {
    testing::PeBuilder pe;
    // The pieces abut in the file: .text fills 0x400 to 0x2400, .packed 0x2400 to 0xA400, and the
    // last 0x3000 bytes belong to no section, which makes them the overlay.
    pe.ImageBase(0x400000)
        .AddSection(".text", 0x1000, 0x2000, 0x400)
        .AddSection(".packed", 0x3000, 0x8000, 0x2400)
        .Write(0x400, fixtures::CodeLike(0x2000))
        .Write(0x2400, fixtures::RandomBytes(0x8000))
        .Resize(0xA400 + 0x3000);
    const fixtures::Bytes image = pe.Build();
    MapStatistics statistics;
    const FileMap map = MapWith(statistics, image);
    const RegionResult* text = statistics.Find(Named(map, RegionKind::kSection, ".text"));
    const RegionResult* packed = statistics.Find(Named(map, RegionKind::kSection, ".packed"));
    const RegionResult* overlay = statistics.Find(Named(map, RegionKind::kOverlay, "overlay"));
    ASSERT_TRUE(text && packed && overlay);
    EXPECT_EQ(text->judgement.verdict, Verdict::kCode);
    EXPECT_EQ(packed->judgement.verdict, Verdict::kRandom);
    EXPECT_EQ(overlay->judgement.verdict, Verdict::kPadding);
    ASSERT_TRUE(packed->segments && packed->segments->size() == 1);
    EXPECT_EQ((*packed->segments)[0].start, 0x2400u);
    EXPECT_EQ((*packed->segments)[0].end, 0xA400u);
    // Compared without a tolerance: the observer and the map must report the identical value.
    EXPECT_EQ(packed->statistics.entropy, Named(map, RegionKind::kSection, ".packed").entropy);
    const FileAnalysis analysis = AnalyzeBytes(image);
    EXPECT_EQ(analysis.file.judgement.verdict, Verdict::kRandom);
    // The section holds 0x8000 = 32768 bytes, hence 32.0 KiB.
    EXPECT_EQ(analysis.file.judgement.reasons.at(0), "32.0 KiB of random-looking bytes at 0x2400 in .packed");
    // Headers are judged from their counts alone.
    const RegionResult* header = statistics.Find(map.slices[0].regions.at(0));
    ASSERT_NE(header, nullptr);
    // A missing sequence marks a region that was counted but not streamed; the overlap test below
    // tells the two apart the same way.
    EXPECT_FALSE(header->statistics.sequence.has_value());
    EXPECT_FALSE(header->segments.has_value());
}

// Hundreds of sections over the same bytes: at most two stream, all are judged, the work stays one pass.
TEST(MapStatistics, OverlappingSectionsStreamAtMostTwice) {
    testing::PeBuilder pe;
    pe.ImageBase(0x400000);
    for (int i = 0; i < 300; ++i) {
        // Each section claims the same 64 KiB at 0x4000, so reading them one by one would cost 300
        // * 64 KiB = 18.75 MiB. The 300 section headers of 40 bytes take 12000 bytes, which fits
        // below 0x4000.
        pe.AddSection(".s" + std::to_string(i), 0x1000, 0x10000, 0x4000);
    }
    pe.Write(0x4000, fixtures::RandomBytes(0x10000));
    const fixtures::Bytes image = pe.Build();
    MapStatistics statistics;
    const FileMap map = MapWith(statistics, image);
    std::size_t sections = 0;
    std::size_t streamed = 0;
    for (const Region& region : map.slices[0].regions) {
        if (region.kind != RegionKind::kSection) {
            continue;
        }
        const RegionResult* result = statistics.Find(region);
        ASSERT_NE(result, nullptr);
        ++sections;
        // The bool adds 1 for a streamed section and 0 for the others, which still need the
        // verdict and entropy checked below.
        streamed += result->statistics.sequence.has_value();
        EXPECT_EQ(result->judgement.verdict, Verdict::kRandom);
        EXPECT_EQ(result->statistics.entropy, region.entropy);
    }
    EXPECT_EQ(sections, 300u);
    // Equality, so streaming fewer sections than the limit allows fails as well.
    EXPECT_EQ(streamed, MapStatistics::kStreamedAtOnce);
}

// What gcc and mingw make of a small program: its .text is code, its .data and tables are not high-entropy.
TEST(MapStatistics, RealCompilersCodeIsCode) {
    testing::TempDir dir;
    for (const auto& [compiler, name] : {std::pair{std::string(KESTREL_HOST_CC), "sample.elf"},
                                         std::pair{std::string(KESTREL_MINGW64_CC), "sample.exe"}}) {
        SCOPED_TRACE(name);
        // A fatal check leaves the whole test, so a missing host compiler also keeps the mingw one
        // from being tried.
        ASSERT_TRUE(testing::Found(compiler)) << "a compiler was not found at configure time";
        const std::string out = dir.File(name);
        const auto run = testing::Shell(testing::Quoted(compiler) + " -O2 -o " + testing::Quoted(out) + " " +
                                        testing::Quoted(KESTREL_SAMPLE_SOURCE));
        ASSERT_TRUE(run.ok) << run.output;
        MapStatistics statistics;
        // MapWith takes bytes in memory, so the options for a file on disk are set up here, with
        // the default buffer size.
        formats::MapOptions options;
        options.observer = &statistics;
        const FileMap map = formats::MapFile(out, options);
        ASSERT_EQ(map.status, formats::MapStatus::kOk);
        const RegionResult* text = statistics.Find(Named(map, RegionKind::kSection, ".text"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->judgement.verdict, Verdict::kCode) << text->judgement.reasons[0];
        // Beyond .text, a region only needs a result that is not random, since its exact verdict
        // depends on what the compiler emits.
        for (const Region& region : map.slices[0].regions) {
            const RegionResult* result = statistics.Find(region);
            ASSERT_NE(result, nullptr) << region.name;
            EXPECT_NE(result->judgement.verdict, Verdict::kRandom) << region.name;
        }
    }
}

}  // namespace
}  // namespace kestrel::analysis
