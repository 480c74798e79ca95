// The shipped scan against the reference, call for call: every report and every progress call, in order,
// with the same bits, on threads or not.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "core/byte_entropy.h"
#include "core/scan/deep_scan.h"
#include "core/scan/internal/parallel_deep_scan.h"
#include "core/scan/internal/scan_batches.h"
#include "tests/core/deep_record.h"
#include "tests/core/exact_shapes.h"
#include "tests/core/scan/scan_functions.h"

namespace kestrel {
namespace {

struct Call {
    bool progress;
    std::uint32_t address, length;
    std::uint64_t entropyBits;
    bool operator==(const Call&) const = default;
};

std::vector<Call> g_calls;
bool g_offThread = false;
std::thread::id g_caller;

void Record(Call call) {
    g_offThread = g_offThread || std::this_thread::get_id() != g_caller;
    g_calls.push_back(call);
}
void OnResult(std::uint32_t address, std::uint32_t length, double entropy) {
    Record({false, address, length, std::bit_cast<std::uint64_t>(entropy)});
}
void OnProgress(std::int32_t percent) {
    Record({true, static_cast<std::uint32_t>(percent), 0, 0});
}

struct Scan {
    const std::vector<std::uint8_t>* view;
    std::uint32_t length, chunk, step;
    double threshold;
};

std::vector<Call> Calls(testing::ScanFunction scan, const Scan& s) {
    g_calls.clear();
    g_caller = std::this_thread::get_id();
    scan(ByteView(s.view->data(), s.view->size()), s.length, 0x401000, s.chunk, s.step, s.threshold, OnResult,
         OnProgress);
    return g_calls;
}

// The reference's choice at an offset does not depend on the threshold, which only filters its reports:
// one reference run serves every threshold.
std::vector<Call> Filter(const std::vector<Call>& all, double threshold) {
    std::vector<Call> kept;
    for (const Call& call : all) {
        if (call.progress || threshold <= std::bit_cast<double>(call.entropyBits)) {
            kept.push_back(call);
        }
    }
    return kept;
}

const std::vector<double> kThresholds = {-1.0, 0.0, 1.0, 2.75, 4.0, 6.5};

void ExpectSameAsReference(const std::vector<std::uint8_t>& view, std::uint32_t length, std::uint32_t chunk,
                           std::uint32_t step, const std::vector<double>& thresholds = kThresholds) {
    const auto reference =
        Calls(&DeepScanReference, {&view, length, chunk, step, -std::numeric_limits<double>::infinity()});
    for (const double threshold : thresholds) {
        EXPECT_EQ(Calls(&testing::FastScan<>, {&view, length, chunk, step, threshold}),
                  Filter(reference, threshold))
            << "chunk " << chunk << " step " << step << " threshold " << threshold;
    }
}

class DeepScanExact : public ::testing::TestWithParam<exact::Shape> {};

TEST_P(DeepScanExact, EveryChunkUpTo40) {
    const auto view = exact::MakeShape(GetParam(), 700);
    for (std::uint32_t chunk = 1; chunk <= 40; ++chunk) {
        for (const std::uint32_t step : {1u, 7u}) {
            ExpectSameAsReference(view, 640, chunk, step);
        }
    }
}

TEST_P(DeepScanExact, LargeChunks) {
    const auto view = exact::MakeShape(GetParam(), 5000, 2);
    ExpectSameAsReference(view, 300, 256, 1);
    ExpectSameAsReference(view, 4900, 257, 97);
    ExpectSameAsReference(view, 60, 4096, 1);
    // Windows cut short by the end of the view.
    ExpectSameAsReference(view, 5000, 1000, 333);
}

// Step 1 carries each window's sum on to the next offset: through runs, past the moves of the sums' storage,
// and while the end of the view shortens the windows.
TEST_P(DeepScanExact, StepOneToTheEndOfTheView) {
    const auto view = exact::MakeShape(GetParam(), 2500, 3);
    ExpectSameAsReference(view, 2500, 200, 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepScanExact, ::testing::ValuesIn(exact::kShapes),
                         [](const auto& shape) { return exact::ShapeName(shape.param); });

TEST(DeepScanExact, RepeatingPatternsTieExactly) {
    // Whole periods measure exactly log2 of the period: the shortest of the tied windows must win.
    for (const std::uint32_t period : {2u, 3u, 16u}) {
        std::vector<std::uint8_t> view(600);
        for (std::size_t i = 0; i < view.size(); ++i) {
            view[i] = static_cast<std::uint8_t>(i % period * 37);
        }
        ExpectSameAsReference(view, 500, 97, 1);
    }
}

// Windows at one offset whose entropies are equal on paper and differ at most in their last bits: a window of
// n bytes and one of 2n whose shares of values are the same numbers met in another order of byte values, so
// that the measure sums the same terms in another order. Their approximations cannot tell them apart; only
// the exact measure of every candidate can.
struct NearTies {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> starts, lengths;  // where each pair begins, and its shorter window
};

NearTies MakeNearTies(std::size_t size, std::uint32_t largestCount, unsigned seed) {
    std::mt19937 random(seed);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    NearTies out;
    while (out.bytes.size() < size) {
        const std::uint32_t values = 2 + below(5);
        std::vector<std::uint8_t> value(256);
        std::iota(value.begin(), value.end(), 0);
        std::shuffle(value.begin(), value.end(), random);
        // Counts within a factor two of each other, so that the second half can turn each count into twice
        // another's.
        const std::uint32_t least = 1 + below(largestCount);
        std::vector<std::uint32_t> counts(values);
        for (std::uint32_t& c : counts) {
            c = least + below(least + 1);
        }
        std::vector<std::uint8_t> first, second;
        for (std::uint32_t i = 0; i < values; ++i) {
            first.insert(first.end(), counts[i], value[i]);
            second.insert(second.end(), 2 * counts[(i + 1) % values] - counts[i], value[i]);
        }
        std::shuffle(first.begin(), first.end(), random);
        std::shuffle(second.begin(), second.end(), random);
        out.starts.push_back(static_cast<std::uint32_t>(out.bytes.size()));
        out.lengths.push_back(static_cast<std::uint32_t>(first.size()));
        out.bytes.insert(out.bytes.end(), first.begin(), first.end());
        out.bytes.insert(out.bytes.end(), second.begin(), second.end());
    }
    return out;
}

TEST(DeepScanExact, NearTiesAndThresholdsEqualToAnEntropy) {
    for (const auto& [largestCount, chunk, step] : {std::tuple{6u, 80u, 1u}, std::tuple{40u, 1100u, 5u}}) {
        const NearTies ties = MakeNearTies(3000, largestCount, largestCount);
        // The generator must make ties that differ in their last bits, and some that are equal.
        int differ = 0;
        int equal = 0;
        for (std::size_t t = 0; t < ties.starts.size(); ++t) {
            const std::uint8_t* const at = ties.bytes.data() + ties.starts[t];
            const double shorter = ByteEntropy(at, ties.lengths[t]);
            const double longer = ByteEntropy(at, 2 * ties.lengths[t]);
            ASSERT_LT(std::fabs(shorter - longer), 1e-14);
            differ += shorter != longer ? 1 : 0;
            equal += shorter == longer ? 1 : 0;
        }
        EXPECT_GT(differ, 0);
        EXPECT_GT(equal, 0);
        const auto length = static_cast<std::uint32_t>(ties.bytes.size());
        const auto reference = Calls(
            &DeepScanReference, {&ties.bytes, length, chunk, step, -std::numeric_limits<double>::infinity()});
        // Thresholds equal to reported entropies, and one step of a double above them.
        std::vector<double> thresholds;
        for (std::size_t c = 0; c < reference.size(); c += 101) {
            if (!reference[c].progress) {
                const double entropy = std::bit_cast<double>(reference[c].entropyBits);
                thresholds.push_back(entropy);
                thresholds.push_back(std::nextafter(entropy, 9.0));
            }
        }
        for (const double threshold : thresholds) {
            ASSERT_EQ(Calls(&testing::FastScan<>, {&ties.bytes, length, chunk, step, threshold}),
                      Filter(reference, threshold))
                << "chunk " << chunk << " threshold " << threshold;
        }
    }
}

// Windows longer than 65535 bytes take the wide pass beyond that length: at the longest window of the narrow
// table (chunk 0x10000), one byte past it, and twice as far. Near the end of the view the windows shrink back
// below the wide lengths, where step 1 starts carrying its sums. (The reference measures every window over
// 256 counters, so each case keeps to a few offsets.)
TEST(DeepScanExact, WindowsAroundAndBeyond64KiB) {
    const auto view = exact::MakeShape(exact::Shape::kMixed, 0x20100, 6);
    for (const std::uint32_t chunk : {0x10000u, 0x10001u, 0x20000u}) {
        ExpectSameAsReference(view, 0x102, chunk, 0x101, {0.0, 7.0});
    }
    ExpectSameAsReference(view, static_cast<std::uint32_t>(view.size()), 0x20000, 0x8001, {0.0});
    const std::vector<std::uint8_t> tail(view.end() - 0x10001, view.end());
    ExpectSameAsReference(tail, 4, 0x10010, 1, {0.0});
}

TEST(DeepScanExact, RunsLongerThan64KiBBeforeOtherBytes) {
    // At the first offsets the run covers every narrow length, and the wide pass starts from the run.
    std::vector<std::uint8_t> view(70000, 0x90);
    const auto rest = exact::MakeShape(exact::Shape::kText, 70000, 7);
    view.insert(view.end(), rest.begin(), rest.end());
    ExpectSameAsReference(view, 9000, 0x20000, 1500, {-1.0, 4.5});
}

TEST(DeepScanExact, NanThresholdReportsNothing) {
    const auto view = exact::MakeShape(exact::Shape::kRandom, 200);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Calls(&testing::FastScan<>, {&view, 200, 16, 1, nan}),
              Calls(&DeepScanReference, {&view, 200, 16, 1, nan}));
}

// A sink whose text is the report's three values as bytes, taken apart again as it arrives: what it takes
// can be compared call for call with the reports of onResult. It stops the scan after takeAtMost texts.
class RecordingSink final : public DeepReportSink {
  public:
    explicit RecordingSink(std::size_t takeAtMost = SIZE_MAX) : takeAtMost_(takeAtMost) {}

    std::size_t Format(std::uint32_t address, std::uint32_t length, double entropy,
                       char* text) const override {
        std::memcpy(text, &address, 4);
        std::memcpy(text + 4, &length, 4);
        std::memcpy(text + 8, &entropy, 8);
        return 16;
    }
    bool Take(std::string_view text) override {
        EXPECT_EQ(text.size(), 16u);
        Call call{false, 0, 0, 0};
        std::memcpy(&call.address, text.data(), 4);
        std::memcpy(&call.length, text.data() + 4, 4);
        std::memcpy(&call.entropyBits, text.data() + 8, 8);
        Record(call);
        return ++taken_ < takeAtMost_;
    }

  private:
    std::size_t takeAtMost_;
    std::size_t taken_ = 0;
};
RecordingSink* g_sink = nullptr;

// The threaded scan itself, whatever work DeepScan would find too small to share; with kToSink, its reports
// go to g_sink as text.
template <unsigned kThreads, bool kToSink = false>
void OnThreads(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunk,
               std::uint32_t step, double threshold, DeepResultCallback onResult,
               DeepProgressCallback onProgress) {
    const std::uint64_t offsets = (std::uint64_t{length} - 1) / step + 1;
    RunSkipper skipper(view, chunk, step);
    const ReportDelivery reports(address, kToSink ? nullptr : onResult, kToSink ? g_sink : nullptr);
    ParallelDeepScan(view, length, chunk, step, threshold, reports, onProgress, kThreads,
                     EstimateScanWork(skipper, offsets));
}

// DeepScan on the calling thread, its reports to g_sink.
void ToSink(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunk,
            std::uint32_t step, double threshold, DeepResultCallback, DeepProgressCallback onProgress) {
    DeepScan(view, length, address, chunk, step, threshold, nullptr, onProgress,
             {.threads = 1, .reports = g_sink});
}

TEST(DeepScanThreads, SameCallsInTheSameOrderOnTheCallingThread) {
    struct Case {
        exact::Shape shape;
        std::uint32_t viewSize, length, chunk, step;
        double threshold;
    };
    // Long enough for many batches, so that the workers' ring of results wraps around.
    const Case cases[] = {
        {exact::Shape::kMixed, 10000, 10000, 4096, 1, 0.0}, {exact::Shape::kMixed, 40000, 39000, 256, 3, 3.0},
        {exact::Shape::kText, 30000, 30000, 40, 1, 2.0},    {exact::Shape::kRandom, 9000, 8000, 4096, 1, 7.9},
        {exact::Shape::kZeros, 50000, 50000, 256, 1, -1.0},
    };
    for (const Case& c : cases) {
        const auto view = exact::MakeShape(c.shape, c.viewSize, 4);
        const Scan scan{&view, c.length, c.chunk, c.step, c.threshold};
        const auto single = Calls(&testing::FastScan<>, scan);
        for (const auto threaded : {&OnThreads<2>, &OnThreads<3>, &OnThreads<8>}) {
            g_offThread = false;
            EXPECT_EQ(Calls(threaded, scan), single) << exact::ShapeName(c.shape);
            EXPECT_FALSE(g_offThread);
        }
        EXPECT_EQ(Calls(&testing::FastScan<8>, scan), single) << exact::ShapeName(c.shape);
    }
}

// Texts made on the workers arrive in the order of the reports, between the same progress calls.
TEST(DeepScanThreads, ReportTextsArriveAsTheReportsWould) {
    const auto view = exact::MakeShape(exact::Shape::kMixed, 30000, 8);
    for (const Scan& scan : {Scan{&view, 30000, 300, 1, 0.0}, Scan{&view, 29000, 64, 5, 4.0}}) {
        const auto plain = Calls(&testing::FastScan<>, scan);
        for (const auto toSink : {&ToSink, &OnThreads<2, true>, &OnThreads<8, true>}) {
            RecordingSink sink;
            g_sink = &sink;
            g_offThread = false;
            EXPECT_EQ(Calls(toSink, scan), plain);
            EXPECT_FALSE(g_offThread);
        }
    }
    g_sink = nullptr;
}

// A sink that refuses a text stops the scan there: no report or progress call follows.
TEST(DeepScanThreads, ASinkThatRefusesStopsTheScan) {
    const auto view = exact::MakeShape(exact::Shape::kRandom, 30000, 9);
    const Scan scan{&view, 30000, 100, 1, 0.0};
    const auto plain = Calls(&testing::FastScan<>, scan);
    for (const std::size_t takeAtMost : {std::size_t{1}, std::size_t{2000}, std::size_t{29000}}) {
        std::vector<Call> expected;
        for (std::size_t reports = 0; reports < takeAtMost;) {
            expected.push_back(plain[expected.size()]);
            reports += expected.back().progress ? 0 : 1;
        }
        for (const auto toSink : {&ToSink, &OnThreads<3, true>}) {
            RecordingSink sink(takeAtMost);
            g_sink = &sink;
            EXPECT_EQ(Calls(toSink, scan), expected) << takeAtMost;
        }
    }
    g_sink = nullptr;
}

TEST(DeepScanThreads, MatchTheReference) {
    const auto view = exact::MakeShape(exact::Shape::kMixed, 2000, 5);
    const auto reference = Calls(&DeepScanReference, {&view, 1900, 300, 1, -1.0});
    for (const double threshold : {0.0, 4.0}) {
        EXPECT_EQ(Calls(&OnThreads<3>, {&view, 1900, 300, 1, threshold}), Filter(reference, threshold));
    }
}

// The cancel flag, set by the scan's own report callback after a given number of reports.
std::atomic<bool> g_cancel{false};
std::size_t g_cancelAfter = 0;
std::size_t g_progressAtCancel = 0;

void CancellingResult(std::uint32_t address, std::uint32_t length, double entropy) {
    testing::DeepRecord::OnResult(address, length, entropy);
    if (testing::DeepRecord::Current().reports.size() == g_cancelAfter) {
        g_cancel = true;
        g_progressAtCancel = testing::DeepRecord::Current().progress.size();
    }
}

// A scan stops where it sees the cancel flag: set before it starts, nothing is reported; set during the
// tenth report, no report or progress follows, on one thread and on several (where the reports of a batch
// already scanned are not delivered either).
TEST(DeepScanThreads, StopWhereTheCancelFlagIsSeen) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> bytes(256 << 10);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    const ByteView view(bytes.data(), bytes.size());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    testing::DeepRecord::Current() = {};
    DeepScan(view, length, 0, 64, 1, 5.0, &testing::DeepRecord::OnResult, &testing::DeepRecord::OnProgress,
             {.threads = 4});
    const testing::DeepRecord full = testing::DeepRecord::Current();
    ASSERT_GT(full.reports.size(), 1000u);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const DeepScanOptions options{.threads = threads, .cancel = &g_cancel};
        g_cancel = true;
        testing::DeepRecord::Current() = {};
        DeepScan(view, length, 0, 64, 1, 5.0, &testing::DeepRecord::OnResult,
                 &testing::DeepRecord::OnProgress, options);
        EXPECT_TRUE(testing::DeepRecord::Current().reports.empty());
        EXPECT_TRUE(testing::DeepRecord::Current().progress.empty());

        g_cancel = false;
        g_cancelAfter = 10;
        testing::DeepRecord::Current() = {};
        DeepScan(view, length, 0, 64, 1, 5.0, &CancellingResult, &testing::DeepRecord::OnProgress, options);
        const testing::DeepRecord cut = testing::DeepRecord::Current();
        EXPECT_EQ(cut.reports,
                  std::vector<testing::DeepReport>(full.reports.begin(), full.reports.begin() + 10));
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
TEST(DeepScanThreads, ScansOnTwoThreadsRunSideBySide) {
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
