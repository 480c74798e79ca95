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

#include "core/program_settings.h"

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

// The records of analyze(), run once with the program's scan threads set to each count in turn (the
// settings are restored afterwards).
template <typename Analyze>
std::vector<DeepRecord> RecordWithEachThreadCount(std::initializer_list<unsigned> counts, Analyze analyze) {
    ProgramSettings& settings = CurrentProgramSettings();
    const unsigned saved = settings.scanThreads;
    std::vector<DeepRecord> records;
    for (const unsigned threads : counts) {
        settings.scanThreads = threads;
        DeepRecord::Current() = {};
        analyze();
        records.push_back(DeepRecord::Current());
    }
    settings.scanThreads = saved;
    return records;
}

}  // namespace kestrel::testing
