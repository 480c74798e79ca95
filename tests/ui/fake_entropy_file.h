/*
 * Answers the EntropyFile calls from public fields that a test fills in, and logs the arguments of
 * the block calls so the test can compare them afterwards. With failBlocks set, the calls still
 * deliver their values, pixels or reports and signal the failure through status alone, which lets
 * a test check what the caller does with both.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/entropy_file.h"

namespace kestrel::testing {

// A source whose sections, answers and scan reports are set by the test, and which records its calls.
class FakeEntropyFile : public EntropyFile {
  public:
    struct Section {
        std::wstring name;
        std::uint32_t start;
        std::uint32_t size;
        double entropy;
    };
    struct Report {
        std::uint32_t address;
        std::uint32_t length;
        double entropy;
    };
    struct Block {
        std::uint32_t address;
        std::uint32_t length;
        std::uint32_t chunk;
        std::uint32_t step;
        bool operator==(const Block&) const = default;
    };

    explicit FakeEntropyFile(const wchar_t* type = L"PE") { SetTypeName(type); }

    // An index outside the sections returns false and leaves the outputs untouched. A long name is
    // cut to nameCapacity - 1 characters; the terminator is written in any case, so nameCapacity
    // must be at least 1.
    bool GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity, std::uint32_t& start,
                        std::uint32_t& size, double& entropy) override {
        if (index < 0 || static_cast<std::size_t>(index) >= sections.size()) {
            return false;
        }
        const Section& section = sections[static_cast<std::size_t>(index)];
        std::size_t i = 0;
        for (; i + 1 < static_cast<std::size_t>(nameCapacity) && i < section.name.size(); ++i) {
            name[i] = section.name[i];
        }
        name[i] = L'\0';
        start = section.start;
        size = section.size;
        entropy = section.entropy;
        return true;
    }

    double CalcEntropy(std::uint32_t address, std::uint32_t length) override {
        // This call has no chunk or step, so both are logged as 0 and expectations must spell them
        // that way.
        calculations.push_back({address, length, 0, 0});
        status = failBlocks ? kEntropyRangeError : kEntropyOk;
        return calcValue;
    }

    FIBITMAP* DrawGraph(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                        std::uint32_t stepSize) override {
        draws.push_back({address, length, chunkSize, stepSize});
        status = failBlocks ? kEntropyRangeError : kEntropyOk;
        for (const auto& [column, entropy] : paintedColumns) {
            PaintColumn(column, entropy);
        }
        return canvas;
    }

    void DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                     std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                     DeepProgressCallback onProgress) override {
        scans.push_back({address, length, chunkSize, stepSize});
        thresholds.push_back(threshold);
        // The scan starts with a good status and turns to an error at the end, so onProgress,
        // duringScan and onResult run while status still reads kEntropyOk.
        status = kEntropyOk;
        for (const std::int32_t percent : progress) {
            onProgress(percent);
        }
        for (const Report& report : reports) {
            // Runs before each report, so with no reports it is not called at all.
            if (duringScan) {
                duringScan();
            }
            onResult(report.address, report.length, report.entropy);
        }
        status = failBlocks ? kEntropyRangeError : kEntropyOk;
    }

    std::vector<Section> sections;
    double calcValue = 7.999812;
    bool failBlocks = false;
    std::vector<std::pair<std::int32_t, double>> paintedColumns;
    std::vector<std::int32_t> progress;
    std::vector<Report> reports;
    std::function<void()> duringScan;

    std::vector<Block> calculations;
    std::vector<Block> draws;
    std::vector<Block> scans;
    std::vector<double> thresholds;
};

}  // namespace kestrel::testing
