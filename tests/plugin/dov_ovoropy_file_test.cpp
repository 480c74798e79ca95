#include "plugin/dov_ovoropy_file.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte_entropy.h"
#include "core/canvas.h"
#include "core/scan/deep_scan.h"
#include "plugin/host_block.h"
#include "sources/binary_entropy_file.h"
#include "tests/core/deep_record.h"
#include "tests/plugin/host_fixture.h"

namespace kestrel {
namespace {

using testing::Noise;
using testing::Ramp;

using Report = testing::DeepReport;
using testing::DeepRecord;

std::vector<Report> Scan(EntropyFile& source, std::uint32_t address, std::uint32_t length,
                         std::uint32_t chunk, std::uint32_t step, double threshold) {
    DeepRecord::Current() = {};
    source.DeepAnalyze(address, length, chunk, step, threshold, &DeepRecord::OnResult,
                       &DeepRecord::OnProgress);
    return DeepRecord::Current().reports;
}

std::vector<std::uint8_t> Pixels(FIBITMAP* canvas) {
    const auto* bits = FreeImage_GetBits(canvas);
    return {bits, bits + std::size_t{FreeImage_GetPitch(canvas)} * FreeImage_GetHeight(canvas)};
}

struct Section {
    bool listed = false;
    std::wstring name;
    std::uint32_t start = 0, size = 0;
    double entropy = -1.0;
};
Section Info(EntropyFile& source, std::int32_t index, std::int16_t capacity = 32) {
    std::vector<wchar_t> name(static_cast<std::size_t>(capacity), L'?');
    Section s;
    s.listed = source.GetSectionInfo(index, name.data(), capacity, s.start, s.size, s.entropy);
    if (s.listed) {
        s.name = name.data();
    }
    return s;
}

class HostSourceTest : public testing::HostDatabaseTest {};

TEST_F(HostSourceTest, ListsTheHostSegments) {
    AddSegment(0x401000, 0x401100, ".text", Ramp(0x100, 4));
    AddSegment(0x402000, 0x402000, ".empty", {});
    AddSegment(0x403000, 0x403004, "a_segment_name_of_forty_characters_long", {1, 2, 3, 4});
    DovOvoropyFile source;
    EXPECT_EQ(source.status, kEntropyOk);
    EXPECT_STREQ(source.typeName, L"IDA");
    EXPECT_EQ(source.GetSectionCount(), 3);

    const Section text = Info(source, 0);
    EXPECT_TRUE(text.listed);
    EXPECT_EQ(text.name, L".text");
    EXPECT_EQ(text.start, 0x401000u);
    EXPECT_EQ(text.size, 0x100u);
    EXPECT_EQ(text.entropy, 2.0);

    const Section empty = Info(source, 1);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.entropy, 0.0);

    // The name is cut to capacity - 1 bytes, whatever the capacity.
    EXPECT_EQ(Info(source, 2).name, L"a_segment_name_of_forty_charact");
    EXPECT_EQ(Info(source, 2, 4).name, L"a_s");
    EXPECT_EQ(Info(source, 2).entropy, 2.0);
}

TEST_F(HostSourceTest, NameBytesBecomeCharactersOfTheSameCode) {
    AddSegment(0, 1, "\x01\x7F\x80\xFF", {0});
    DovOvoropyFile source;
    EXPECT_EQ(Info(source, 0).name, (std::wstring{L'\x01', L'\x7F', L'\x80', L'\xFF'}));
}

TEST_F(HostSourceTest, PastTheLastSegmentNothingIsWritten) {
    AddSegment(0x1000, 0x1010, ".data", Ramp(16, 16));
    DovOvoropyFile source;
    for (const std::int32_t index : {1, 2, -1}) {
        SCOPED_TRACE(index);
        wchar_t name[4] = {L'x', L'y', L'z', L'\0'};
        std::uint32_t start = 7, size = 9;
        double entropy = 3.5;
        EXPECT_FALSE(source.GetSectionInfo(index, name, 4, start, size, entropy));
        EXPECT_STREQ(name, L"xyz");
        EXPECT_EQ(start, 7u);
        EXPECT_EQ(size, 9u);
        EXPECT_EQ(entropy, 3.5);
    }
}

TEST_F(HostSourceTest, NoSegmentsListNothing) {
    DovOvoropyFile source;
    EXPECT_EQ(source.sectionCount, 0);
    EXPECT_FALSE(Info(source, 0).listed);
}

TEST_F(HostSourceTest, TheSegmentCountKeepsSixteenBits) {
    struct Row {
        std::uint32_t segments;
        std::int16_t count;
    };
    const Row rows[] = {{32767, 32767}, {32768, -32768}, {65535, -1}, {65536, 0}, {65538, 2}};
    std::uint32_t added = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.segments);
        for (; added < row.segments; ++added) {
            AddSegment(added * 0x10, added * 0x10 + 1, "s", {static_cast<std::uint8_t>(added)});
        }
        DovOvoropyFile source;
        EXPECT_EQ(source.GetSectionCount(), row.count);
        // A negative count lists nothing; otherwise the listing ends at the truncated count.
        EXPECT_EQ(Info(source, 0).listed, row.count > 0);
        if (row.count > 0) {
            EXPECT_TRUE(Info(source, row.count - 1).listed);
            EXPECT_FALSE(Info(source, row.count).listed);
        }
    }
}

TEST_F(HostSourceTest, UnreadableSegmentIsListedWithItsBufferMeasure) {
    // Two readable bytes of four; the rest of the buffer stays zero: 00 01 00 00 measures 0.811...
    AddSegment(0x2000, 0x2004, ".bss", {0, 1});
    DovOvoropyFile source;
    source.status = kEntropyRangeError;
    const Section bss = Info(source, 0);
    EXPECT_TRUE(bss.listed);
    EXPECT_EQ(bss.size, 4u);
    EXPECT_EQ(bss.entropy, ByteEntropy(std::vector<std::uint8_t>{0, 1, 0, 0}.data(), 4));
    EXPECT_EQ(source.status, kEntropyRangeError);  // listing leaves status alone
}

TEST_F(HostSourceTest, SegmentTooLargeToBufferIsListedWithEntropyZero) {
    AddSegment(0x10000, 0x10000 + 0x2000, ".huge", Ramp(0x2000, 256));
    const std::uint64_t previous = SetHostBlockLimitForTesting(0x1000);
    DovOvoropyFile source;
    const Section huge = Info(source, 0);
    SetHostBlockLimitForTesting(previous);
    EXPECT_TRUE(huge.listed);
    EXPECT_EQ(huge.start, 0x10000u);
    EXPECT_EQ(huge.size, 0x2000u);
    EXPECT_EQ(huge.entropy, 0.0);
}

// A block whose bytes the host cannot all read: status 1, the operation still runs over the buffer with zeros
// where the host wrote nothing, and the next complete read sets status back to 0 whichever operation it is.
TEST_F(HostSourceTest, FailedReadStillMeasuresTheBuffer) {
    const std::vector<std::uint8_t> bytes = Noise(0x400, 7);
    AddSegment(0x1000, 0x1400, ".data", bytes);
    host::AddUnreadableRange(0x1200, 0x1300);
    std::vector<std::uint8_t> buffer = bytes;
    std::fill(buffer.begin() + 0x200, buffer.begin() + 0x300, 0);
    BinaryEntropyFile expected(FromBytes{}, buffer);

    DovOvoropyFile source;
    EXPECT_EQ(source.CalcEntropy(0x1000, 0x400), expected.CalcEntropy(0, 0x400));
    EXPECT_EQ(source.status, kEntropyRangeError);
    EXPECT_EQ(source.CalcEntropy(0x1000, 0x200), ByteEntropy(bytes.data(), 0x200));
    EXPECT_EQ(source.status, kEntropyOk);

    EXPECT_EQ(source.DrawGraph(0x1000, 0x400, 16, 1), source.canvas);
    EXPECT_EQ(source.status, kEntropyRangeError);
    expected.DrawGraph(0, 0x400, 16, 1);
    EXPECT_EQ(Pixels(source.canvas), Pixels(expected.canvas));
    source.DrawGraph(0x1000, 0x200, 16, 1);
    EXPECT_EQ(source.status, kEntropyOk);

    const auto reports = Scan(source, 0x1000, 0x400, 8, 0x40, 1.0);
    EXPECT_EQ(source.status, kEntropyRangeError);
    auto fromFile = Scan(expected, 0, 0x400, 8, 0x40, 1.0);
    for (auto& report : fromFile) {
        report.address += 0x1000;
    }
    EXPECT_EQ(reports, fromFile);
    // The unreadable quarter holds only zeros: nothing is reported there.
    for (const Report& report : reports) {
        EXPECT_TRUE(report.address < 0x1200 || report.address >= 0x1300) << report.address;
    }
    Scan(source, 0x1000, 0x200, 8, 0x40, 1.0);
    EXPECT_EQ(source.status, kEntropyOk);

    // A read of addresses no segment holds fails as well, over a buffer of zeros.
    EXPECT_EQ(source.CalcEntropy(0x9000, 0x10), 0.0);
    EXPECT_EQ(source.status, kEntropyRangeError);
}

// A block the host reads completely gives what a file source holding the same bytes gives.
TEST_F(HostSourceTest, SameValuesAndGraphAsAFileSource) {
    std::vector<std::uint8_t> bytes = Noise(0x3000, 99);
    std::fill(bytes.begin() + 0x1000, bytes.begin() + 0x1800, 0x90);
    const std::vector<std::uint8_t> text = Ramp(0x800, 26);
    std::copy(text.begin(), text.end(), bytes.begin() + 0x2000);
    AddSegment(0, 0x3000, ".data", bytes);
    DovOvoropyFile source;
    BinaryEntropyFile file(FromBytes{}, bytes);

    struct Block {
        std::uint32_t address, length, chunk, step;
    };
    const Block blocks[] = {
        {0, 0x3000, 0x100, 1}, {0x0F80, 0x100, 16, 1}, {0x1000, 0x2000, 0x40, 0x100}, {0x2FF0, 0x10, 16, 1}};
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.address);
        EXPECT_EQ(source.CalcEntropy(b.address, b.length), file.CalcEntropy(b.address, b.length));
        EXPECT_EQ(source.DrawGraph(b.address, b.length, b.chunk, b.step), source.canvas);
        file.DrawGraph(b.address, b.length, b.chunk, b.step);
        EXPECT_EQ(Pixels(source.canvas), Pixels(file.canvas));
        EXPECT_EQ(source.status, kEntropyOk);
    }
    // The whole segment: both scans see the same bytes to the end.
    const auto hostReports = Scan(source, 0, 0x3000, 0x20, 0x80, 4.0);
    const auto hostProgress = DeepRecord::Current().progress;
    EXPECT_FALSE(hostReports.empty());
    EXPECT_EQ(hostReports, Scan(file, 0, 0x3000, 0x20, 0x80, 4.0));
    EXPECT_EQ(hostProgress, DeepRecord::Current().progress);
}

// The host's buffer ends with the block's last byte, so windows near the end stop there, where a file
// source's windows run on into the bytes after the block.
TEST_F(HostSourceTest, ScanWindowsStopAtTheBlockEnd) {
    AddSegment(0x500, 0x508, ".data", {0, 1, 2, 3, 4, 5, 6, 7});
    DovOvoropyFile source;
    const std::vector<Report> expected = {
        {0x500, 3, 1.584962500721156}, {0x501, 3, 1.584962500721156}, {0x502, 2, 1.0}};
    EXPECT_EQ(Scan(source, 0x500, 4, 4, 1, 0.5), expected);
    EXPECT_EQ(source.status, kEntropyOk);
}

TEST_F(HostSourceTest, WithoutACanvasDrawGraphPaintsNothing) {
    AddSegment(0, 0x100, ".data", Noise(0x100, 3));
    const bool previous = SetCanvasAllocationFailsForTesting(true);
    DovOvoropyFile source;
    SetCanvasAllocationFailsForTesting(previous);
    EXPECT_EQ(source.canvas, nullptr);
    EXPECT_EQ(source.status, kEntropyOk);
    EXPECT_EQ(source.DrawGraph(0, 0x100, 16, 1), nullptr);
    EXPECT_EQ(source.status, kEntropyOk);
    g_entropyFile = &source;
    EXPECT_EQ(EntropyAtPixel(10, 10), 0.0);
    g_entropyFile = nullptr;
    // The other operations are unaffected.
    EXPECT_EQ(source.CalcEntropy(0, 0x100), ByteEntropy(Noise(0x100, 3).data(), 0x100));
}

// The plug-in's Deep Analyze scans the host's bytes with every processor, from the buffer it read them into:
// the calls it gets are those of one thread, in the same order, all on the thread that called.
TEST_F(HostSourceTest, DeepAnalyzeWithAllProcessorsCallsBackAsOneThreadWould) {
    AddSegment(0x401000, 0x431000, ".text", Noise(0x30000, 6));
    DovOvoropyFile source;
    const auto records = testing::RecordWithEachThreadCount({1, 0}, [&](unsigned threads) {
        source.DeepAnalyze(0x401000, 0x30000, 0x100, 1, 7.0, &DeepRecord::OnResult, &DeepRecord::OnProgress,
                           {.threads = threads});
        EXPECT_EQ(source.status, kEntropyOk);
    });
    const DeepRecord slot = testing::RecordOf([&] {
        source.DeepAnalyze(0x401000, 0x30000, 0x100, 1, 7.0, &DeepRecord::OnResult, &DeepRecord::OnProgress);
    });
    ASSERT_GT(records[0].reports.size(), 1000u);
    EXPECT_EQ(records[0].callsOffThread, 0);
    EXPECT_EQ(records[1], records[0]);
    EXPECT_EQ(slot, records[0]);
}

}  // namespace
}  // namespace kestrel
