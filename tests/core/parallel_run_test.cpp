#include "core/parallel_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/byte_runs.h"
#include "core/deep_scan.h"
#include "deep_record.h"

namespace kestrel {
namespace {

using testing::DeepRecord;

// Longer than the stretch looked along alone, so that the rest is shared out in pieces.
constexpr std::uint64_t kSize = 300000;

std::vector<std::uint8_t> RunWithBreaks(std::initializer_list<std::uint64_t> breaks) {
    std::vector<std::uint8_t> bytes(kSize, 0x41);
    for (const std::uint64_t at : breaks) {
        bytes[at] = 0x42;
    }
    return bytes;
}

TEST(ParallelEndOfRun, EndsWhereTheRunEnds) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint64_t from, limit;
    };
    const Case cases[] = {
        {RunWithBreaks({}), 0, kSize},                // to the limit
        {RunWithBreaks({}), 7000, kSize - 3},         // a limit short of the bytes
        {RunWithBreaks({9000}), 0, kSize},            // within the stretch looked along alone
        {RunWithBreaks({16384}), 0, kSize},           // the first byte after it
        {RunWithBreaks({kSize - 1}), 0, kSize},       // the last byte
        {RunWithBreaks({200000, 250000}), 5, kSize},  // the first break wins
        {RunWithBreaks({0}), 1, kSize},               // a break before from does not count
    };
    for (const Case& c : cases) {
        const std::span<const std::uint8_t> bytes(c.bytes);
        const std::uint64_t expected = EndOfRun(bytes, c.from, c.limit);
        for (const unsigned threads : {1u, 2u, 3u, 8u, 15u}) {
            EXPECT_EQ(ParallelEndOfRun(bytes, c.from, c.limit, threads), expected)
                << "from " << c.from << ", " << threads << " threads";
        }
    }
}

TEST(ParallelEndOfRun, EveryPieceBoundary) {
    // With 3 threads the 283616 bytes after the first stretch fall into pieces of 94538 or 94539 bytes,
    // which begin at 110922 and 205461: a break on each side of each boundary.
    for (const std::uint64_t at : {110921u, 110922u, 205460u, 205461u}) {
        const auto bytes = RunWithBreaks({at});
        EXPECT_EQ(ParallelEndOfRun(bytes, 0, kSize, 3), at);
    }
}

TEST(ParallelEndOfRun, ADeepScanWithThreadsReportsTheSameAcrossALongRun) {
    // One differing byte deep in a long run: the scan's run skip meets the run on the calling thread.
    std::vector<std::uint8_t> bytes(1 << 20, 0);
    bytes[900000] = 1;
    const ByteView view(bytes.data(), bytes.size());
    DeepRecord::Current() = {};
    DeepScan(view, static_cast<std::uint32_t>(bytes.size()), 0x1000, 256, 1, 0.0, &DeepRecord::OnResult,
             &DeepRecord::OnProgress);
    const DeepRecord single = DeepRecord::Current();
    ASSERT_FALSE(single.reports.empty());
    SetDeepScanThreads(8);
    DeepRecord::Current() = {};
    DeepScan(view, static_cast<std::uint32_t>(bytes.size()), 0x1000, 256, 1, 0.0, &DeepRecord::OnResult,
             &DeepRecord::OnProgress);
    SetDeepScanThreads(1);
    EXPECT_EQ(DeepRecord::Current(), single);
}

}  // namespace
}  // namespace kestrel
