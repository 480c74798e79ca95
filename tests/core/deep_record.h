#pragma once

// Records what a deep scan reports through its two plain callbacks.
//
//     DeepRecord::Current() = {};
//     source.DeepAnalyze(address, length, chunk, step, threshold, &DeepRecord::OnResult,
//     &DeepRecord::OnProgress); EXPECT_EQ(DeepRecord::Current().reports.size(), 4u);

#include <cstdint>
#include <initializer_list>
#include <thread>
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
    // Calls that came on another thread than the one that made this record current.
    int callsOffThread = 0;
    bool operator==(const DeepRecord& other) const {
        return reports == other.reports && progress == other.progress &&
               callsOffThread == other.callsOffThread;
    }

    static DeepRecord& Current() {
        static DeepRecord record;
        return record;
    }
    static void OnResult(std::uint32_t address, std::uint32_t length, double entropy) {
        Note();
        Current().reports.push_back({address, length, entropy});
    }
    static void OnProgress(std::int32_t percent) {
        Note();
        Current().progress.push_back(percent);
    }

  private:
    static void Note() {
        if (std::this_thread::get_id() != Current().thread_) {
            ++Current().callsOffThread;
        }
    }
    std::thread::id thread_ = std::this_thread::get_id();
};

// The record of analyze(), run once.
template <typename Analyze>
DeepRecord RecordOf(Analyze analyze) {
    DeepRecord::Current() = {};
    analyze();
    return DeepRecord::Current();
}

// The records of analyze(threads), run once with each thread count in turn.
template <typename Analyze>
std::vector<DeepRecord> RecordWithEachThreadCount(std::initializer_list<unsigned> counts, Analyze analyze) {
    std::vector<DeepRecord> records;
    for (const unsigned threads : counts) {
        records.push_back(RecordOf([&] { analyze(threads); }));
    }
    return records;
}

}  // namespace kestrel::testing
