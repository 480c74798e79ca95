// A compressed stream at the start of a high-entropy region or stretch, confirmed by a trial decode with the
// real library, makes it compressed, with the stream and its decoded size in the reasons.
#include "analysis/stream_evidence.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/analysis.h"
#include "core/stats/block_statistics.h"
#include "core/stats/verdict.h"
#include "formats/byte_source.h"
#include "tests/stats/tool_output.h"

namespace kestrel::analysis {
namespace {

using stats::testing::Bytes;
using stats::testing::ToolOutput;

const RegionResult& OnlyRegion(const FileAnalysis& analysis) {
    EXPECT_EQ(analysis.regions.size(), 1u);
    return analysis.regions.front();
}

// xz output passes every statistical test of randomness; its header and a decode settle it.
TEST(TrialDecodeEvidence, AStreamAtTheStartMakesARegionCompressed) {
    const Bytes xz = ToolOutput("xz -6 -c", 1048576);
    ASSERT_EQ(stats::Judge(stats::StatisticsOf(stats::testing::View(xz))).verdict, stats::Verdict::kRandom);
    const FileAnalysis analysis = AnalyzeBytes(xz, {});
    const RegionResult& raw = OnlyRegion(analysis);
    EXPECT_EQ(raw.judgement.verdict, stats::Verdict::kCompressed);
    EXPECT_EQ(raw.judgement.reasons.at(0), "xz stream at 0x0, decodes to 1.0 MiB");
    for (const std::string& reason : raw.judgement.reasons) {
        EXPECT_EQ(reason.find("encrypted, or compressed"), std::string::npos) << reason;
    }
    EXPECT_EQ(analysis.file.judgement.verdict, stats::Verdict::kCompressed);
    EXPECT_TRUE(analysis.map.warnings.empty());
}

// lz4 output of code keeps the code's literals; its counts tell it from code, its frame and a decode settle
// it.
TEST(TrialDecodeEvidence, AWeakCompressorsStreamIsCompressedNotCode) {
    const Bytes lz4 = ToolOutput("lz4 -q -9 -c", 2000000);
    // Its counts alone tell lz4 output from code; the stream's header and a decode confirm it.
    const stats::Judgement byCounts = stats::Judge(stats::StatisticsOf(stats::testing::View(lz4)));
    ASSERT_EQ(byCounts.verdict, stats::Verdict::kCompressed);
    ASSERT_EQ(byCounts.reasons.at(0).rfind("byte counts of lz4 output of code", 0), 0u)
        << byCounts.reasons.at(0);
    const FileAnalysis analysis = AnalyzeBytes(lz4, {});
    const RegionResult& raw = OnlyRegion(analysis);
    EXPECT_EQ(raw.judgement.verdict, stats::Verdict::kCompressed);
    EXPECT_FALSE(raw.judgement.architecture.has_value());
    EXPECT_EQ(raw.judgement.reasons.at(0).rfind("lz4 stream at 0x0, decodes to 1.9 MiB", 0), 0u)
        << raw.judgement.reasons.at(0);
}

// A zstd stream between two stretches of text: its stretch starts within a few bytes of the header. (With
// the scan for embedded files on, the stream is a region of its own, judged as the first test's.)
TEST(TrialDecodeEvidence, AStreamAtAStretchsStartMakesTheStretchCompressed) {
    const Bytes text = stats::testing::Text(65536);
    const Bytes zstd = ToolOutput("zstd -q -19 -c", 1048576);
    AnalysisOptions options;
    options.map.embedded = false;
    const FileAnalysis analysis = AnalyzeBytes(stats::testing::Join({text, zstd, text}), options);
    const RegionResult& raw = OnlyRegion(analysis);
    ASSERT_TRUE(raw.segments.has_value());
    bool found = false;
    for (const stats::Segment& segment : *raw.segments) {
        if (segment.start <= 65536 + 16 && segment.end > 65536 + zstd.size() / 2) {
            found = true;
            EXPECT_EQ(segment.verdict, stats::Verdict::kCompressed);
        }
    }
    EXPECT_TRUE(found);
    const std::string expected = "a stretch is compressed: zstd stream at 0x10000, decodes to 1.0 MiB";
    EXPECT_EQ(raw.judgement.reasons.back(), expected);
}

// A decode stops at its output cap, says "at least", and warns; random bytes behind a gzip header stay
// random.
TEST(TrialDecodeEvidence, CapsWarnAndHeadersAloneProveNothing) {
    const Bytes xz = ToolOutput("xz -6 -c", 1048576);
    const std::unique_ptr<formats::ByteSource> source = formats::MemorySource(xz);
    StreamProbe probe;
    probe.limits.maxOutput = 256 * 1024;
    StreamProber prober(
        [&](std::uint64_t offset, std::span<std::uint8_t> into) { return source->ReadAt(offset, into); },
        probe);
    formats::Region region;
    region.kind = formats::RegionKind::kRaw;
    region.size = xz.size();
    RegionResult result;
    result.judgement = stats::Judge(stats::StatisticsOf(stats::testing::View(xz)));
    prober.Probe(region, result);
    EXPECT_EQ(result.judgement.reasons.at(0), "xz stream at 0x0, decodes to at least 256.0 KiB");
    ASSERT_EQ(prober.warnings().size(), 1u);
    EXPECT_NE(prober.warnings()[0].find("stopped at its cap"), std::string::npos);

    Bytes fake = stats::testing::RandomBytes(65536, 11);
    const Bytes header = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
    std::copy(header.begin(), header.end(), fake.begin());
    const FileAnalysis analysis = AnalyzeBytes(fake, {});
    EXPECT_EQ(OnlyRegion(analysis).judgement.verdict, stats::Verdict::kRandom);
}

}  // namespace
}  // namespace kestrel::analysis
