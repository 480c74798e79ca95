#pragma once

// Records what a deep scan reports through its two plain callbacks.
//
//     DeepRecord::Current() = {};
//     source.DeepAnalyze(address, length, chunk, step, threshold, &DeepRecord::OnResult,
//     &DeepRecord::OnProgress); EXPECT_EQ(DeepRecord::Current().reports.size(), 4u);

#include <cstdint>
#include <vector>

namespace kestrel::testing {

struct DeepReport {
    std::uint32_t address;
    std::uint32_t length;
    double entropy;
    bool operator==(const DeepReport&) const = default;
};

// The scan's callbacks carry no context, so what they record is process-wide.
struct DeepRecord {
    std::vector<DeepReport> reports;
    std::vector<std::int32_t> progress;
    bool operator==(const DeepRecord&) const = default;

    static DeepRecord& Current() {
        static DeepRecord record;
        return record;
    }
    static void OnResult(std::uint32_t address, std::uint32_t length, double entropy) {
        Current().reports.push_back({address, length, entropy});
    }
    static void OnProgress(std::int32_t percent) { Current().progress.push_back(percent); }
};

}  // namespace kestrel::testing
