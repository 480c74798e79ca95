// The raw source: any file as one unnamed section whose addresses are its offsets.

#include "sources/binary_entropy_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/byte_entropy.h"
#include "core/scan/deep_scan.h"
#include "tests/core/deep_record.h"
#include "tests/sources/section_rows.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

TEST(BinaryEntropyFile, LoadsAFileWholeAsOneUnnamedSection) {
    const TempDir dir;
    const Bytes bytes = Noise(1000);
    BinaryEntropyFile source(dir.Write("plain.bin", bytes));
    ASSERT_EQ(source.status, kEntropyOk);
    EXPECT_EQ(source.fileSize, 1000u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), source.fileData.get()));
    EXPECT_EQ(source.sectionCount, 1);
    EXPECT_EQ(ListSections(source),
              (std::vector<SectionRow>{{L"", 0, 1000, ByteEntropy(bytes.data(), 1000)}}));
}

TEST(BinaryEntropyFile, PathIsKeptAsItsBytes) {
    // Not valid UTF-8, nor any one code page's text.
    const TempDir dir;
    BinaryEntropyFile source(dir.Write("caf\xE9 \xFF\x80.bin", Ramp(4)));
    EXPECT_EQ(source.status, kEntropyOk);
    EXPECT_EQ(source.fileSize, 4u);
}

TEST(BinaryEntropyFile, EmptyFileLoadsWithOneEmptySectionAndNoAddress) {
    const TempDir dir;
    BinaryEntropyFile source(dir.Write("empty.bin", {}));
    ASSERT_EQ(source.status, kEntropyOk);
    EXPECT_EQ(ListSections(source), (std::vector<SectionRow>{{L"", 0, 0, 0.0}}));
    EXPECT_EQ(source.AddressToOffset(0), -1);
    EXPECT_EQ(source.CalcEntropy(0, 2), 0.0);
    EXPECT_EQ(source.status, kEntropyRangeError);
}

TEST(BinaryEntropyFile, ANameBufferWithoutRoomIsNotWritten) {
    BinaryEntropyFile source(FromBytes{}, Ramp(8));
    wchar_t name[2] = {L'~', L'\0'};
    std::uint32_t start = 1;
    std::uint32_t size = 0;
    double entropy = 0.0;
    ASSERT_TRUE(source.GetSectionInfo(0, name, 0, start, size, entropy));
    EXPECT_EQ(name[0], L'~');
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(entropy, ByteEntropy(Ramp(8).data(), 8));
}

TEST(BinaryEntropyFile, AddressesAreOffsetsBelowTheSize) {
    BinaryEntropyFile source(FromBytes{}, Ramp(0x100));
    struct Row {
        std::uint32_t address;
        std::int64_t offset;
    };
    for (const Row row :
         {Row{0, 0}, Row{0xFF, 0xFF}, Row{0x100, -1}, Row{0x80000000, -1}, Row{0xFFFFFFFF, -1}}) {
        EXPECT_EQ(source.AddressToOffset(row.address), row.offset) << row.address;
    }
}

TEST(BinaryEntropyFile, BlockCheckNeedsTheWholeRunInTheFile) {
    BinaryEntropyFile source(FromBytes{}, Ramp(0x100));
    struct Row {
        std::uint32_t address, length;
        EntropyStatus status;
    };
    const Row rows[] = {
        {0xF0, 0x10, kEntropyOk},                // ends on the last byte
        {0xF0, 0x11, kEntropyRangeError},        // one byte past it
        {0x10, 0xFFFFFFF8, kEntropyRangeError},  // the last address wraps to 0x07, which maps
        {0xFFFFFFF0, 0x20, kEntropyRangeError},  // the first address does not map
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.address << "+" << row.length);
        const double entropy = source.CalcEntropy(row.address, row.length);
        EXPECT_EQ(source.status, row.status);
        EXPECT_EQ(entropy, row.status == kEntropyOk ? 4.0 : 0.0);
        source.DrawGraph(row.address, row.length, 1, 1);
        EXPECT_EQ(source.status, row.status);
    }
}

TEST(BinaryEntropyFile, DeepScanWindowsRunOnPastTheBlockUpToTheEndOfTheFile) {
    // Bytes 0..9, all different: a window of w bytes measures log2(w).
    BinaryEntropyFile source(FromBytes{}, Ramp(10));
    DeepRecord::Current() = {};
    source.DeepAnalyze(0, 2, 8, 1, 0.5, &DeepRecord::OnResult, &DeepRecord::OnProgress);
    source.DeepAnalyze(6, 4, 8, 1, 0.5, &DeepRecord::OnResult, &DeepRecord::OnProgress);
    EXPECT_EQ(source.status, kEntropyOk);
    const std::vector<DeepReport> expected = {
        {0, 7, std::log2(7.0)},
        {1, 7, std::log2(7.0)},  // the block holds 2 bytes; its windows hold 7
        {6, 4, 2.0},
        {7, 3, std::log2(3.0)},
        {8, 2, 1.0},  // at 9 only the 1-byte window fits
    };
    ASSERT_EQ(DeepRecord::Current().reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(DeepRecord::Current().reports[i].address, expected[i].address);
        EXPECT_EQ(DeepRecord::Current().reports[i].length, expected[i].length);
        EXPECT_DOUBLE_EQ(DeepRecord::Current().reports[i].entropy, expected[i].entropy);
    }
}

// Deep Analyze with any thread count, and the dialog's slot (every processor): the calls it gets are those
// of one thread, in the same order, all on the thread that called.
TEST(BinaryEntropyFile, DeepAnalyzeWithAllProcessorsCallsBackAsOneThreadWould) {
    Bytes bytes = Noise(0x30000, 5);
    std::fill(bytes.begin() + 0x8000, bytes.begin() + 0x9000, std::uint8_t{0});
    BinaryEntropyFile source(FromBytes{}, bytes);
    const auto records = RecordWithEachThreadCount({1, 0, 3}, [&](unsigned threads) {
        source.DeepAnalyze(0x10, 0x2FF00, 0x100, 1, 7.0, &DeepRecord::OnResult, &DeepRecord::OnProgress,
                           {.threads = threads});
        EXPECT_EQ(source.status, kEntropyOk);
    });
    const DeepRecord slot = RecordOf([&] {
        source.DeepAnalyze(0x10, 0x2FF00, 0x100, 1, 7.0, &DeepRecord::OnResult, &DeepRecord::OnProgress);
    });
    ASSERT_GT(records[0].reports.size(), 1000u);
    EXPECT_EQ(records[0].callsOffThread, 0);
    EXPECT_EQ(records[1], records[0]);
    EXPECT_EQ(records[2], records[0]);
    EXPECT_EQ(slot, records[0]);
}

}  // namespace
}  // namespace kestrel::testing
