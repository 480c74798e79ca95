// The plug-in's additions to the shared dialog, on the in-memory platform over the stand-in host's database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_entropy.h"
#include "plugin/dov_ovoropy_file.h"
#include "plugin/plugin_hooks.h"
#include "tests/plugin/host_fixture.h"
#include "ui/dialog_items.h"
#include "ui/graph_window.h"
#include "ui/main_dialog.h"
#include "ui/memory/memory_platform.h"
#include "ui/resource_ids.h"
#include "ui/results_window.h"
#include "ui/text_format.h"

namespace kestrel {
namespace {

using testing::Noise;

// Runs MainDialogProc on a MemoryPlatform over one segment at address 0, so an address is also an
// index into bytes_. The hooks and g_entropyFile are global, and TearDown has to put both back.
class PluginDialogTest : public testing::HostDatabaseTest {
  protected:
    void SetUp() override {
        HostDatabaseTest::SetUp();
        bytes_ = Noise(0x4000, 5);
        // Zeros from 0x2000 up to 0x2800 give the noise one stretch of entropy 0.
        std::fill(bytes_.begin() + 0x2000, bytes_.begin() + 0x2800, 0);
        AddSegment(0, 0x4000, ".data", bytes_);
        SetDeliverableHooks(PluginHooks());
    }
    // The order matters: the dialog closes while its source and hooks are still in place, then the
    // global pointer is cleared before source_ is destroyed with the fixture. A test may have
    // closed the dialog already, hence the lookup.
    void TearDown() override {
        if (dialog_ != kNoWindow && platform_.Find(dialog_) != nullptr) {
            platform_.CloseBox(dialog_);
        }
        g_entropyFile = nullptr;
        SetDeliverableHooks({});
        HostDatabaseTest::TearDown();
    }

    // Opens the dialog over a fresh host source, as a run of the plug-in does.
    DialogHandle Open() {
        // Assigning destroys the source of an earlier call, so a test that opens twice closes its
        // first dialog before that. The global pointer is set before the dialog is created,
        // because the dialog procedure works on it from the start.
        source_ = std::make_unique<DovOvoropyFile>();
        g_entropyFile = source_.get();
        dialog_ = platform_.CreateDialog(MainDialogTemplate(), MainDialogProc);
        return dialog_;
    }
    std::wstring Text(int id) { return platform_.Text(dialog_, id); }
    // Computes the expected text from the test's own bytes, without going through the host, in the
    // six decimals of %f.
    std::wstring Measure(std::uint32_t start, std::uint32_t length) {
        return FormatC(32, L"%f", ByteEntropy(bytes_.data() + start, length));
    }
    std::vector<std::wstring> ErrorTexts() {
        std::vector<std::wstring> texts;
        for (const auto& box : platform_.errorBoxes) {
            texts.push_back(box.text);
        }
        return texts;
    }

    MemoryPlatform platform_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<DovOvoropyFile> source_;
    DialogHandle dialog_ = kNoWindow;
};

TEST_F(PluginDialogTest, SelectionIsTheFirstBlock) {
    host::SetSelection(0x400, 0x600);
    Open();
    EXPECT_EQ(Text(kAddressEdit), L"00000400");
    EXPECT_EQ(Text(kLengthEdit), L"00000200");
    EXPECT_EQ(Text(kResultEdit), Measure(0x400, 0x200));
    // The status line written by the calculation gives way to the load line.
    EXPECT_EQ(Text(kStatusText), L"Loaded as IDA file");
    EXPECT_TRUE(platform_.errorBoxes.empty());
    EXPECT_TRUE(platform_.IconsOf(dialog_)->empty());
}

TEST_F(PluginDialogTest, WithoutSelectionNothingIsCalculated) {
    Open();
    EXPECT_EQ(Text(kAddressEdit), L"");
    EXPECT_EQ(Text(kLengthEdit), L"");
    EXPECT_EQ(Text(kResultEdit), L"");
    EXPECT_EQ(Text(kStatusText), L"Loaded as IDA file");
    EXPECT_TRUE(platform_.IconsOf(dialog_)->empty());
}

// Selections that Calculate rejects bring its usual reaction; the fields keep the selection in every case.
TEST_F(PluginDialogTest, RejectedSelectionsReactAsCalculateDoes) {
    struct Row {
        std::uint32_t length;
        const wchar_t* lengthText;
        std::vector<std::wstring> boxes;
    };
    // An empty selection is dropped without a box. One byte is shorter than the step, and
    // 0x3200000 bytes, exactly 50 MiB, is already over the length limit, which is reported
    // although the segment holds only 0x4000 bytes.
    const Row rows[] = {{0, L"00000000", {}},
                        {1, L"00000001", {L"StepSize too long!"}},
                        {0x3200000, L"03200000", {L"Length too long!"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        // The platform outlives each row, so the boxes of the row before must go first.
        platform_.errorBoxes.clear();
        host::SetSelection(0x10, 0x10 + row.length);
        Open();
        EXPECT_EQ(Text(kAddressEdit), L"00000010");
        EXPECT_EQ(Text(kLengthEdit), row.lengthText);
        EXPECT_EQ(Text(kResultEdit), L"");
        EXPECT_EQ(ErrorTexts(), row.boxes);
        EXPECT_EQ(Text(kStatusText), L"Loaded as IDA file");
        platform_.CloseBox(dialog_);
    }
}

TEST_F(PluginDialogTest, SelectionTheHostCannotReadShowsTheBufferMeasure) {
    host::SetSelection(0x3F00, 0x4100);  // half of it past the segment
    Open();
    // The expected buffer holds the 0x100 bytes that exist from 0x3F00 on, followed by 0x100
    // zeros. The result is still shown, and the failure is visible only in the source's status.
    std::vector<std::uint8_t> buffer(bytes_.begin() + 0x3F00, bytes_.end());
    buffer.resize(0x200, 0);
    EXPECT_EQ(Text(kResultEdit), FormatC(32, L"%f", ByteEntropy(buffer.data(), 0x200)));
    EXPECT_EQ(source_->status, kEntropyRangeError);
    EXPECT_EQ(Text(kStatusText), L"Loaded as IDA file");
}

TEST_F(PluginDialogTest, GraphDoubleClickJumpsToTheColumnsAddress) {
    struct Row {
        const wchar_t* step;
        int x;
        std::uint32_t address;
    };
    // More steps than columns: 0x1000 + trunc(0x2000 / 600 * 10); fewer: 0x1000 + x * step.
    const Row rows[] = {{L"1", 10, 0x1088}, {L"100", 10, 0x1A00}, {L"100", 40, 0x3800}};
    host::SetSelection(0x1000, 0x3000);
    Open();
    SetDlgItemText(dialog_, kChunkEdit, L"100");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        SetDlgItemText(dialog_, kStepEdit, row.step);
        platform_.Click(dialog_, kDrawButton);
        ASSERT_NE(GraphWindow(), kNoWindow);
        // Requests pile up over the rows, so a copy taken before the click shows that it adds
        // exactly one.
        const std::vector<std::uint32_t> before = host::JumpRequests();
        platform_.DoubleClick(GraphWindow(), row.x, 50);
        ASSERT_EQ(host::JumpRequests().size(), before.size() + 1);
        EXPECT_EQ(host::JumpRequests().back(), row.address);
        EXPECT_NE(GraphWindow(), kNoWindow);  // the window stays open
    }
}

TEST_F(PluginDialogTest, ResultDoubleClickJumpsToTheRowsAddress) {
    host::SetSelection(0x1000, 0x1100);
    Open();
    SetDlgItemText(dialog_, kStepEdit, L"10");
    SetDlgItemText(dialog_, kMaxEntropyEdit, L"1");
    platform_.Click(dialog_, kDeepAnalyzeButton);
    const WindowHandle list = ResultList();
    ASSERT_NE(list, kNoWindow);
    // 0x100 bytes at a step of 0x10 give 16 offsets, and the limit of 1 lets each have a row. Row
    // n is therefore 0x1000 + n * 0x10: row 2 is 0x1020 and row 15 is 0x10F0.
    ASSERT_EQ(platform_.GetItemCount(list), 16);
    platform_.DoubleClickRow(list, 2);
    platform_.DoubleClickRow(list, 15);
    // A click below the last row hits none.
    platform_.DoubleClickRow(list, -1);
    EXPECT_EQ(host::JumpRequests(), (std::vector<std::uint32_t>{0x1020, 0x10F0, BADADDR}));
}

}  // namespace
}  // namespace kestrel
