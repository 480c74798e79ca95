#include "core/scan/deep_scan.h"
#include "tests/core/scan/scan_functions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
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
    const Outcome out = Scan(GetParam(), bytes, 16, 0x1000, 4, 4, 1.5);
    const std::vector<Report> expected = {{0x1000, 3, 1.584962500721156},
                                          {0x1004, 3, 1.584962500721156},
                                          {0x1008, 3, 1.584962500721156},
                                          {0x100C, 3, 1.584962500721156}};
    EXPECT_EQ(out.reports, expected);
    EXPECT_EQ(out.progress, (std::vector<int>{25, 50, 75}));
}

TEST_P(DeepScanTest, TiesGoToTheShorterWindow) {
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
        mixed[i] = i < 1000   ? r
                   : i < 2000 ? static_cast<std::uint8_t>(r % 5)
                              : static_cast<std::uint8_t>(i / 7);
    }
    for (std::uint32_t chunk : {1u, 2u, 3u, 17u, 40u, 256u}) {
        for (std::uint32_t step : {1u, 3u, 64u}) {
            const Outcome fast = Scan(&testing::FastScan<>, mixed, 2900, 0x400000, chunk, step, 1.0);
            const Outcome slow = Scan(&DeepScanReference, mixed, 2900, 0x400000, chunk, step, 1.0);
            EXPECT_EQ(fast.reports, slow.reports) << chunk << "/" << step;
            EXPECT_EQ(fast.progress, slow.progress);
        }
    }
}

// The cancel flag, set by the scan's own report callback after a given number of reports.
std::atomic<bool> g_cancel{false};
std::size_t g_cancelAfter = 0;
std::size_t g_progressAtCancel = 0;

void CancellingResult(std::uint32_t address, std::uint32_t length, double entropy) {
    Outcome::OnResult(address, length, entropy);
    if (Outcome::Current().reports.size() == g_cancelAfter) {
        g_cancel = true;
        g_progressAtCancel = Outcome::Current().progress.size();
    }
}

// A scan stops where it sees the cancel flag: set before it starts, nothing is reported; set during the
// tenth report, no report or progress follows, on one thread and on several (where the reports of a batch
// already scanned are not delivered either).
TEST(DeepScan, StopsWhereTheCancelFlagIsSeen) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> bytes(256 << 10);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    const ByteView view(bytes.data(), bytes.size());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    Outcome::Current() = {};
    DeepScan(view, length, 0, 64, 1, 5.0, &Outcome::OnResult, &Outcome::OnProgress, {.threads = 4});
    const Outcome full = Outcome::Current();
    ASSERT_GT(full.reports.size(), 1000u);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const DeepScanOptions options{.threads = threads, .cancel = &g_cancel};
        g_cancel = true;
        Outcome::Current() = {};
        DeepScan(view, length, 0, 64, 1, 5.0, &Outcome::OnResult, &Outcome::OnProgress, options);
        EXPECT_TRUE(Outcome::Current().reports.empty());
        EXPECT_TRUE(Outcome::Current().progress.empty());

        g_cancel = false;
        g_cancelAfter = 10;
        Outcome::Current() = {};
        DeepScan(view, length, 0, 64, 1, 5.0, &CancellingResult, &Outcome::OnProgress, options);
        const Outcome cut = Outcome::Current();
        EXPECT_EQ(cut.reports, std::vector<Report>(full.reports.begin(), full.reports.begin() + 10));
        EXPECT_EQ(cut.progress.size(), g_progressAtCancel);
    }
}

// Takes a scan's reports as the addresses they name. The first report of the scan that waits is held until
// the other scan has delivered one, for at most five seconds.
class MeetingSink final : public DeepReportSink {
  public:
    MeetingSink(MeetingSink* other, std::mutex& mutex, std::condition_variable& changed)
        : other_(other), mutex_(mutex), changed_(changed) {}

    std::size_t Format(std::uint32_t address, std::uint32_t, double, char* text) const override {
        std::memcpy(text, &address, sizeof address);
        return sizeof address;
    }
    bool Take(std::string_view text) override {
        std::uint32_t address = 0;
        std::memcpy(&address, text.data(), sizeof address);
        std::unique_lock lock(mutex_);
        addresses.push_back(address);
        changed_.notify_all();
        if (other_ != nullptr && addresses.size() == 1) {
            met =
                changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !other_->addresses.empty(); });
        }
        return true;
    }

    std::vector<std::uint32_t> addresses;
    bool met = false;

  private:
    MeetingSink* other_;
    std::mutex& mutex_;
    std::condition_variable& changed_;
};

// Threaded scans on two threads at once run side by side, each with the results it has alone: one holds its
// first report until the other, started after that, has delivered one.
TEST(DeepScan, ThreadedScansOnTwoThreadsRunSideBySide) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> first(256 << 10);
    std::vector<std::uint8_t> second(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<std::uint8_t>(random());
        second[i] = static_cast<std::uint8_t>(random());
    }
    const auto scan = [](const std::vector<std::uint8_t>& bytes, DeepReportSink& sink) {
        DeepScan(ByteView(bytes.data(), bytes.size()), static_cast<std::uint32_t>(bytes.size()), 0, 64, 1,
                 5.0, nullptr, nullptr, {.threads = 3, .reports = &sink});
    };
    std::mutex mutex;
    std::condition_variable changed;
    MeetingSink aloneFirst(nullptr, mutex, changed);
    MeetingSink aloneSecond(nullptr, mutex, changed);
    scan(first, aloneFirst);
    scan(second, aloneSecond);
    ASSERT_GT(aloneFirst.addresses.size(), 100u);

    // The waiting scan first, holding its threads: the other starts only once it has its first report.
    MeetingSink other(nullptr, mutex, changed);
    MeetingSink waiting(&other, mutex, changed);
    std::thread side([&] { scan(first, waiting); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !waiting.addresses.empty(); });
    }
    scan(second, other);
    side.join();
    EXPECT_TRUE(waiting.met);
    EXPECT_EQ(waiting.addresses, aloneFirst.addresses);
    EXPECT_EQ(other.addresses, aloneSecond.addresses);
}

}  // namespace
}  // namespace kestrel
