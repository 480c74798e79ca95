#pragma once

// The EntropyFile contract, written once and run against every source: the state after construction, the end
// of the section list, the status reset by every block operation, and what each block operation does with a
// block that reads and with one that does not.
//
// To run it for a source, describe one instance of it in an EntropyFileSubject and instantiate the suite in
// exactly one .cpp file of a test binary (the tests are defined here, so a second inclusion in the same
// binary registers them twice):
//
//     #include "tests/sources/entropy_file_contract.h"
//
//     kestrel::testing::EntropyFileSubject HostSubject() {
//         kestrel::testing::EntropyFileSubject subject;
//         subject.name = "Host";
//         subject.make = [] { return std::make_unique<MySource>(...); };
//         subject.typeName = L"IDA";
//         subject.address = 0x401000;          // a block that reads,
//         subject.bytes = ...;                 // holding these bytes
//         subject.badAddress = 0x900000;       // a block of which no byte reads
//         subject.badLength = 0x100;
//         subject.failedBlock = kestrel::testing::FailedBlock::kMeasuredAsZeros;
//         return subject;
//     }
//     INSTANTIATE_TEST_SUITE_P(Host, EntropyFileContract, ::testing::Values(HostSubject()),
//                              kestrel::testing::SubjectName);
//
// The binary links kestrel_core and FreeImage.

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/byte_entropy.h"
#include "core/canvas.h"
#include "core/entropy_file.h"
#include "core/graph_render.h"
#include "core/scan/deep_scan.h"
#include "tests/core/deep_record.h"
#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {

// What a source does with a block that fails.
enum class FailedBlock {
    kSkipped,  // the file sources: nothing measured, null from DrawGraph, canvas and callbacks untouched
    kMeasuredAsZeros,  // the host source: the operation runs over a zero-filled block and returns its result
};

struct EntropyFileSubject {
    std::string name;                                    // the instantiation's suffix: letters, digits, '_'
    std::function<std::unique_ptr<EntropyFile>()> make;  // a freshly constructed source
    std::wstring typeName;
    std::uint32_t address = 0;     // a block that reads, in the source's address space,
    Bytes bytes;                   // holding these bytes: at least 64, not all equal
    std::uint32_t badAddress = 0;  // a block none of whose bytes can be read
    std::uint32_t badLength = 0;   // at least 64
    FailedBlock failedBlock = FailedBlock::kSkipped;
};

inline void PrintTo(const EntropyFileSubject& subject, std::ostream* out) {
    *out << subject.name;
}

inline std::string SubjectName(const ::testing::TestParamInfo<EntropyFileSubject>& info) {
    return info.param.name;
}

inline Bytes CanvasBytes(FIBITMAP* canvas) {
    const BYTE* bits = FreeImage_GetBits(canvas);
    return Bytes(bits, bits + std::size_t{FreeImage_GetPitch(canvas)} * FreeImage_GetHeight(canvas));
}

class EntropyFileContract : public ::testing::TestWithParam<EntropyFileSubject> {
  protected:
    void SetUp() override {
        const EntropyFileSubject& subject = GetParam();
        ASSERT_GE(subject.bytes.size(), 64u);
        ASSERT_GE(subject.badLength, 64u);
        source_ = subject.make();
        ASSERT_NE(source_, nullptr);
        ASSERT_EQ(source_->status, kEntropyOk);
        DeepRecord::Current() = {};
    }

    EntropyFile& source() { return *source_; }
    const EntropyFileSubject& subject() const { return GetParam(); }
    std::uint32_t length() const { return static_cast<std::uint32_t>(GetParam().bytes.size()); }
    bool skipsFailedBlocks() const { return GetParam().failedBlock == FailedBlock::kSkipped; }

    // The canvas as the graph sampling, run over the block's bytes directly, paints it.
    Bytes ExpectedGraph(std::uint32_t chunk, std::uint32_t step) const {
        FIBITMAP* canvas = AllocateCanvas();
        const unsigned pitch = FreeImage_GetPitch(canvas);
        const ByteView block(subject().bytes.data(), subject().bytes.size());
        ForEachGraphSample(
            length(), chunk, step, kGraphWidth, [&](std::uint32_t column, std::uint32_t offset) {
                const ColumnColour colour = ColourForEntropy(ByteEntropy(block.Clip(offset, chunk)));
                for (unsigned y = 0; y < kGraphHeight; ++y) {
                    BYTE* pixel =
                        FreeImage_GetBits(canvas) + std::size_t{y} * pitch + std::size_t{column} * 4;
                    pixel[0] = colour.blue;
                    pixel[1] = colour.green;
                    pixel[2] = colour.red;
                    pixel[3] = colour.alpha;
                }
            });
        Bytes bytes = CanvasBytes(canvas);
        UnloadCanvas(canvas);
        return bytes;
    }

    // Runs one block operation over the good block (or the bad one) and returns the status it leaves.
    enum class Operation { kCalc, kDraw, kDeep };
    EntropyStatus Run(Operation operation, bool good) {
        const std::uint32_t address = good ? subject().address : subject().badAddress;
        const std::uint32_t blockLength = good ? length() : subject().badLength;
        switch (operation) {
            case Operation::kCalc:
                source().CalcEntropy(address, blockLength);
                break;
            case Operation::kDraw:
                source().DrawGraph(address, blockLength, 16, 1);
                break;
            case Operation::kDeep:
                source().DeepAnalyze(address, blockLength, 4, 16, 1.0, &DeepRecord::OnResult,
                                     &DeepRecord::OnProgress);
                break;
        }
        return source().status;
    }

  private:
    std::unique_ptr<EntropyFile> source_;
};

TEST_P(EntropyFileContract, ConstructionLeavesABlack600By100CanvasAndTheTypeName) {
    EXPECT_EQ(source().canvasWidth, 600);
    EXPECT_EQ(source().canvasHeight, 100);
    ASSERT_NE(source().canvas, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(source().canvas), 600u);
    EXPECT_EQ(FreeImage_GetHeight(source().canvas), 100u);
    EXPECT_EQ(FreeImage_GetBPP(source().canvas), 32u);
    EXPECT_EQ(FreeImage_GetLine(source().canvas), 2400u);
    const Bytes pixels = CanvasBytes(source().canvas);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::wstring(source().typeName), subject().typeName);
    EXPECT_EQ(source().GetSectionCount(), source().sectionCount);
}

TEST_P(EntropyFileContract, SectionListEndsAtTheCountAndNeverTouchesStatus) {
    const std::int32_t count = source().GetSectionCount();
    for (std::int32_t index = 0; index < count; ++index) {
        wchar_t name[32];
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        double entropy = -1.0;
        ASSERT_TRUE(source().GetSectionInfo(index, name, 32, start, size, entropy)) << index;
        EXPECT_GE(entropy, 0.0);
        EXPECT_LE(entropy, 8.0);
    }
    // After a failed block operation, so that a listing that reset the status would show.
    ASSERT_EQ(Run(Operation::kCalc, false), kEntropyRangeError);
    for (const std::int32_t index : {std::max(count, 0), -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        wchar_t name[4] = {L'x', L'y', L'z', L'\0'};
        std::uint32_t start = 0xAAAAAAAA;
        std::uint32_t size = 0xBBBBBBBB;
        double entropy = -1.0;
        EXPECT_FALSE(source().GetSectionInfo(index, name, 4, start, size, entropy));
        EXPECT_EQ(std::wstring(name), L"xyz");
        EXPECT_EQ(start, 0xAAAAAAAA);
        EXPECT_EQ(size, 0xBBBBBBBB);
        EXPECT_EQ(entropy, -1.0);
    }
    if (count > 0) {
        wchar_t name[32];
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        double entropy = 0.0;
        EXPECT_TRUE(source().GetSectionInfo(0, name, 32, start, size, entropy));
    }
    EXPECT_EQ(source().GetSectionCount(), count);
    EXPECT_EQ(source().status, kEntropyRangeError);
}

TEST_P(EntropyFileContract, EveryBlockOperationResetsTheStatusOfTheOneBefore) {
    const Operation operations[] = {Operation::kCalc, Operation::kDraw, Operation::kDeep};
    for (const Operation failing : operations) {
        for (const Operation next : operations) {
            SCOPED_TRACE(::testing::Message()
                         << static_cast<int>(failing) << " then " << static_cast<int>(next));
            EXPECT_EQ(Run(failing, false), kEntropyRangeError);
            EXPECT_EQ(Run(next, true), kEntropyOk);
        }
    }
}

TEST_P(EntropyFileContract, CalcEntropyMeasuresTheBlockOrAnswersZero) {
    const ByteView block(subject().bytes.data(), subject().bytes.size());
    EXPECT_EQ(source().CalcEntropy(subject().address, length()), ByteEntropy(block));
    EXPECT_EQ(source().CalcEntropy(subject().address, 2), ByteEntropy(block.Clip(0, 2)));
    EXPECT_EQ(source().CalcEntropy(subject().badAddress, subject().badLength), 0.0);
    EXPECT_EQ(source().status, kEntropyRangeError);
}

TEST_P(EntropyFileContract, DrawGraphPaintsTheBlockAndAFailedDrawKeepsTheCanvas) {
    EXPECT_EQ(source().DrawGraph(subject().address, length(), 16, 1), source().canvas);
    EXPECT_EQ(source().status, kEntropyOk);
    const Bytes drawn = CanvasBytes(source().canvas);
    EXPECT_EQ(drawn, ExpectedGraph(16, 1));

    FIBITMAP* const result = source().DrawGraph(subject().badAddress, subject().badLength, 16, 1);
    EXPECT_EQ(source().status, kEntropyRangeError);
    if (skipsFailedBlocks()) {
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(CanvasBytes(source().canvas), drawn);
    } else {
        EXPECT_EQ(result, source().canvas);
    }
}

TEST_P(EntropyFileContract, DrawGraphOutsideTheCallersGuaranteesClearsAndPaintsNothing) {
    struct Arguments {
        std::uint32_t chunk, step;
    };
    const Bytes black(std::size_t{2400} * 100, 0);
    for (const Arguments arguments :
         {Arguments{0, 1}, Arguments{length() + 1, 1}, Arguments{16, 0}, Arguments{length(), 1}}) {
        SCOPED_TRACE(::testing::Message() << "chunk " << arguments.chunk << " step " << arguments.step);
        ASSERT_EQ(source().DrawGraph(subject().address, length(), 16, 1), source().canvas);
        EXPECT_EQ(source().DrawGraph(subject().address, length(), arguments.chunk, arguments.step),
                  source().canvas);
        EXPECT_EQ(source().status, kEntropyOk);
        EXPECT_EQ(CanvasBytes(source().canvas), black);
    }
}

TEST_P(EntropyFileContract, DeepAnalyzeReportsWindowsOfTheBlockAtItsAddresses) {
    const std::uint32_t chunk = 8;
    const std::uint32_t step = 4;
    source().DeepAnalyze(subject().address, length(), chunk, step, 0.5, &DeepRecord::OnResult,
                         &DeepRecord::OnProgress);
    EXPECT_EQ(source().status, kEntropyOk);
    const DeepRecord scanned = DeepRecord::Current();

    // The same scan over the block's bytes alone, at the block's address. Only the offsets whose windows all
    // lie in the block are compared: the file sources' windows run on past the block's end.
    DeepRecord::Current() = {};
    DeepScanReference(ByteView(subject().bytes.data(), subject().bytes.size()), length(), subject().address,
                      chunk, step, 0.5, &DeepRecord::OnResult, &DeepRecord::OnProgress);
    const DeepRecord expected = DeepRecord::Current();
    EXPECT_EQ(scanned.progress, expected.progress);
    const auto inside = [&](const DeepReport& report) {
        return report.address - subject().address + chunk - 1 <= length();
    };
    std::vector<DeepReport> scannedInside;
    std::vector<DeepReport> expectedInside;
    std::copy_if(scanned.reports.begin(), scanned.reports.end(), std::back_inserter(scannedInside), inside);
    std::copy_if(expected.reports.begin(), expected.reports.end(), std::back_inserter(expectedInside),
                 inside);
    EXPECT_FALSE(expectedInside.empty());
    EXPECT_EQ(scannedInside, expectedInside);

    // Without callbacks the scan still runs to its end.
    source().DeepAnalyze(subject().address, length(), chunk, step, 0.5, nullptr, nullptr);
    EXPECT_EQ(source().status, kEntropyOk);
}

TEST_P(EntropyFileContract, DeepAnalyzeOfAFailedBlockReportsNoWindow) {
    source().DeepAnalyze(subject().badAddress, subject().badLength, 4, 1, 0.5, &DeepRecord::OnResult,
                         &DeepRecord::OnProgress);
    EXPECT_EQ(source().status, kEntropyRangeError);
    EXPECT_TRUE(DeepRecord::Current().reports.empty());
    if (skipsFailedBlocks()) {
        EXPECT_TRUE(DeepRecord::Current().progress.empty());
    }
}

}  // namespace kestrel::testing
