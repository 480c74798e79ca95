/*
 * Holds a scan to hand-computed reports and progress, then to a reference on a larger mixed
 * buffer. The parameterised cases each run twice, on DeepScan with one thread and on
 * DeepScanReference, so both must meet the same expected values. Each call passes through Scan,
 * which collects what the callbacks deliver in one shared record and returns it by value. The last
 * test compares the two scans' records directly, over several chunks and steps.
 */
#include "core/scan/deep_scan.h"
#include "tests/core/scan/scan_functions.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "core/byte_entropy.h"
#include "tests/core/deep_record.h"

namespace kestrel {
namespace {

using Report = testing::DeepReport;
using Outcome = testing::DeepRecord;
using ScanFn = testing::ScanFunction;

Outcome Scan(ScanFn scan, const std::vector<std::uint8_t>& view, std::uint32_t length, std::uint32_t address,
             std::uint32_t chunk, std::uint32_t step, double threshold) {
    // The callbacks write to one shared record, so it is emptied first; otherwise the reports of
    // an earlier scan would still be in it.
    Outcome::Current() = {};
    scan(ByteView(view.data(), view.size()), length, address, chunk, step, threshold, &Outcome::OnResult,
         &Outcome::OnProgress);
    return Outcome::Current();
}

class DeepScanTest : public ::testing::TestWithParam<ScanFn> {};

TEST_P(DeepScanTest, SixteenCountingBytes) {
    std::vector<std::uint8_t> bytes(16);
    for (int i = 0; i < 16; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // A chunk of 4 tries windows of at most 3 bytes. Three distinct bytes give log2(3) = 1.58496,
    // above 1.5, at offsets 0, 4, 8 and 12. Progress is offset * 100 / 16, and neither 0 nor 100
    // is expected.
    const Outcome out = Scan(GetParam(), bytes, 16, 0x1000, 4, 4, 1.5);
    const std::vector<Report> expected = {{0x1000, 3, 1.584962500721156},
                                          {0x1004, 3, 1.584962500721156},
                                          {0x1008, 3, 1.584962500721156},
                                          {0x100C, 3, 1.584962500721156}};
    EXPECT_EQ(out.reports, expected);
    EXPECT_EQ(out.progress, (std::vector<int>{25, 50, 75}));
}

TEST_P(DeepScanTest, TiesGoToTheShorterWindow) {
    // A length of 1 scans offset 0 alone, with windows of 2 to 4 bytes: their entropies are 1.0,
    // about 0.918 and 1.0, so lengths 2 and 4 tie.
    const Outcome out = Scan(GetParam(), {0, 1, 0, 1}, 1, 0, 5, 1, 0.5);
    ASSERT_EQ(out.reports.size(), 1u);
    EXPECT_EQ(out.reports[0].length, 2u);
    EXPECT_EQ(out.reports[0].entropy, 1.0);
}

TEST_P(DeepScanTest, ThresholdEqualToBestIsReported) {
    const Outcome out = Scan(GetParam(), {0, 1, 2, 3}, 1, 0, 5, 1, 2.0);
    ASSERT_EQ(out.reports.size(), 1u);
    EXPECT_EQ(out.reports[0].length, 4u);
}

TEST_P(DeepScanTest, RepeatedBytesAndZeroThresholdReportNothing) {
    const std::vector<std::uint8_t> zeros(64, 0xAA);
    EXPECT_TRUE(Scan(GetParam(), zeros, 64, 0, 16, 1, 0.1).reports.empty());
    // The best entropy here is 0, which reaches this threshold and the negative one below, yet a
    // best of 0 must not be reported.
    EXPECT_TRUE(Scan(GetParam(), zeros, 64, 0, 16, 1, 0.0).reports.empty());
    EXPECT_TRUE(Scan(GetParam(), zeros, 64, 0, 16, 1, -1.0).reports.empty());
    EXPECT_TRUE(Scan(GetParam(), {1, 2, 3}, 3, 0, 1, 1, -1.0).reports.empty());  // chunk 1 measures nothing
}

TEST_P(DeepScanTest, ProgressSequences) {
    const std::vector<std::uint8_t> bytes(1000, 0);
    std::vector<int> tens;
    for (int p = 10; p <= 90; p += 10) {
        tens.push_back(p);
    }
    EXPECT_EQ(Scan(GetParam(), bytes, 1000, 0, 2, 100, 1.0).progress, tens);
    // Offsets 0, 300, 600 and 900 of 1000 bytes; the 0 percent of the first is not passed on.
    EXPECT_EQ(Scan(GetParam(), bytes, 1000, 0, 2, 300, 1.0).progress, (std::vector<int>{30, 60, 90}));
    EXPECT_TRUE(Scan(GetParam(), bytes, 0, 0, 2, 1, 1.0).progress.empty());
}

TEST_P(DeepScanTest, WindowsNearTheEndTakeTheBytesAfterTheBlockButNeverPassTheView) {
    // The block is 4 bytes; the view runs on with 4 more.
    const std::vector<std::uint8_t> view = {0, 0, 0, 0, 1, 2, 3, 4};
    const Outcome out = Scan(GetParam(), view, 4, 0, 16, 1, 0.5);
    ASSERT_EQ(out.reports.size(), 4u);
    EXPECT_EQ(out.reports[3].address, 3u);
    EXPECT_EQ(out.reports[3].length, 5u);  // offset 3 .. end of view
    EXPECT_EQ(out.reports[3].entropy, ByteEntropy(view.data() + 3, 5));
}

TEST_P(DeepScanTest, LargeBlockPercentNeverFalls) {
    // Offsets beyond 42949672 need the 64-bit product.
    const std::uint32_t length = 0x31FFFFF;
    const std::vector<std::uint8_t> view(4, 0);
    // Steps of 174762 bytes are about a third of a percent, so the strict comparison below also
    // demands that no percentage is repeated.
    const Outcome out = Scan(GetParam(), view, length, 0, 2, length / 300, 1.0);
    ASSERT_FALSE(out.progress.empty());
    for (std::size_t i = 1; i < out.progress.size(); ++i) {
        EXPECT_GT(out.progress[i], out.progress[i - 1]);
    }
    EXPECT_LE(out.progress.back(), 99);
}

INSTANTIATE_TEST_SUITE_P(Scans, DeepScanTest, ::testing::Values(&testing::FastScan<>, &DeepScanReference));

TEST(DeepScan, MatchesTheReferenceBitForBit) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> mixed(3000);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        const auto r = static_cast<std::uint8_t>(random());
        // Three textures of 1000 bytes: any value, five values only, and a slow ramp in runs of 7
        // equal bytes.
        mixed[i] = i < 1000   ? r
                   : i < 2000 ? static_cast<std::uint8_t>(r % 5)
                              : static_cast<std::uint8_t>(i / 7);
    }
    for (std::uint32_t chunk : {1u, 2u, 3u, 17u, 40u, 256u}) {
        for (std::uint32_t step : {1u, 3u, 64u}) {
            // The block ends 100 bytes before the view does, so a chunk of 256 meets both the
            // bytes after the block and the view's end.
            const Outcome fast = Scan(&testing::FastScan<>, mixed, 2900, 0x400000, chunk, step, 1.0);
            const Outcome slow = Scan(&DeepScanReference, mixed, 2900, 0x400000, chunk, step, 1.0);
            EXPECT_EQ(fast.reports, slow.reports) << chunk << "/" << step;
            EXPECT_EQ(fast.progress, slow.progress);
        }
    }
}

}  // namespace
}  // namespace kestrel
