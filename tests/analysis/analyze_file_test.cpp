#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "analysis/analysis.h"
#include "tests/stats/stats_fixtures.h"

namespace kestrel::testing {
namespace {

namespace fixtures = stats::testing;

// What a desktop program's worker thread sees: progress in bytes of the pass, rising to the file's size, and
// a cancel flag that ends the analysis at the pass's next read with nothing judged.
TEST(AnalyzeBytes, ProgressRisesToTheSizeAndACancelStopsThePass) {
    const fixtures::Bytes bytes = fixtures::Join({fixtures::CodeLike(300000), fixtures::RandomBytes(300000)});
    analysis::AnalysisOptions options;
    options.map.bufferSize = 4096;
    options.curve = analysis::CurveOptions{};
    std::vector<std::uint64_t> progress;
    options.progress = [&](std::uint64_t done) { progress.push_back(done); };
    const analysis::FileAnalysis whole = analysis::AnalyzeBytes(bytes, options);
    ASSERT_EQ(whole.map.status, formats::MapStatus::kOk);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), bytes.size());
    EXPECT_TRUE(whole.curve.has_value());
    EXPECT_EQ(whole.regions.size(), analysis::RegionCount(whole.map));

    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    progress.clear();
    options.progress = [&](std::uint64_t done) {
        progress.push_back(done);
        if (done >= bytes.size() / 2) {
            cancel = true;
        }
    };
    const analysis::FileAnalysis cancelled = analysis::AnalyzeBytes(bytes, options);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.map.status, formats::MapStatus::kReadError);
    EXPECT_EQ(cancelled.map.error, "cancelled");
    EXPECT_TRUE(cancelled.regions.empty());
    EXPECT_FALSE(cancelled.curve.has_value());
    EXPECT_LT(progress.back(), bytes.size()) << "the pass stopped at its next read";
}

}  // namespace
}  // namespace kestrel::testing
