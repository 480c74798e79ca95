#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/scan/deep_scan.h"
#include "sources/binary_entropy_file.h"
#include "tests/sources/fixture_bytes.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/results_window.h"

namespace kestrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ResultsTest : public DialogTest {
  protected:
    // The base set-up comes first; Open then provides the dialog that Analyze types into.
    void SetUp() override {
        DialogTest::SetUp();
        Open();
    }
    // The block starts at 0x401000 with chunk 0x20; by default it is 0x1000 long with step 0x10.
    // The result is kNoWindow when the run was refused, since the window of an earlier run is gone
    // by then.
    WindowHandle Analyze(const wchar_t* threshold, const wchar_t* length = L"1000",
                         const wchar_t* step = L"10") {
        SetBlock(L"401000", length, L"20", step);
        SetText(kMaxEntropyEdit, threshold);
        platform.Click(dialog, kDeepAnalyzeButton);
        return ResultsWindow();
    }
    // Keeps the order of the repaints and the text each one showed. Text set without a repaint
    // does not appear here, so the final clearing of the status line has to be checked through
    // Text.
    std::vector<std::wstring> StatusRepaints() {
        std::vector<std::wstring> texts;
        for (const auto& repaint : platform.repaints) {
            if (repaint.window == Item(kStatusText)) {
                texts.push_back(repaint.text);
            }
        }
        return texts;
    }
};

TEST_F(ResultsTest, ListsTheReportsInAWindowOverTheDialog) {
    // The second address lies outside the block and has its top bit set: the list shows what the
    // source reports, as an unsigned 32-bit value.
    source.reports = {{0x401000, 0x1F, 4.5}, {0xC0000000, 0x1E, 7.25}};
    const WindowHandle results = Analyze(L"4.5");
    ASSERT_NE(results, kNoWindow);
    EXPECT_THAT(source.scans, ElementsAre(FakeEntropyFile::Block{0x401000, 0x1000, 0x20, 0x10}));
    EXPECT_THAT(source.thresholds, ElementsAre(4.5));
    const MemoryPlatform::Window& window = Window(results);
    EXPECT_EQ(window.text, L"Analyze results for data block 0x00401000 - 0x00402000");
    EXPECT_EQ(window.rect.left, Window(dialog).rect.left);
    EXPECT_EQ(window.rect.top, Window(dialog).rect.top);
    EXPECT_EQ(window.rect.right, Window(dialog).rect.right);
    EXPECT_EQ(window.rect.bottom, Window(dialog).rect.bottom);
    EXPECT_TRUE(window.visible);

    const MemoryPlatform::Window& list = Window(ResultList());
    EXPECT_EQ(platform.GetDlgItem(results, kResultList), ResultList());
    EXPECT_EQ(list.rect.right, platform.GetClientSize(results).width);
    EXPECT_EQ(list.rect.bottom, platform.GetClientSize(results).height);
    EXPECT_THAT(platform.ColumnTitles(ResultList()), ElementsAre(L"#", L"Address", L"Length", L"Entropy"));
    EXPECT_THAT(platform.ColumnWidths(ResultList()), ElementsAre(50, 70, 70, 225));
    EXPECT_THAT(platform.Rows(ResultList()),
                ElementsAre(ElementsAre(L"1", L"00401000", L"0000001F", L"4.500000"),
                            ElementsAre(L"2", L"C0000000", L"0000001E", L"7.250000")));
    EXPECT_EQ(ResultAddressAt(1), 0xC0000000u);
    // Rows count from 0, so with two reports both -1 and 2 are out of range and give the no-row
    // address.
    EXPECT_EQ(ResultAddressAt(-1), 0xFFFFFFFFu);
    EXPECT_EQ(ResultAddressAt(2), 0xFFFFFFFFu);
    EXPECT_FALSE(platform.DragColumnDivider(ResultList(), 3));
}

TEST_F(ResultsTest, TheWindowStaysHiddenWhileTheScanRuns) {
    // Starts as true, so the test also fails if the hook is never called. Both variables are
    // static because the lambda captures nothing.
    static bool visibleDuringScan = true;
    static MemoryPlatform* current = nullptr;
    current = &platform;
    source.reports = {{0x401000, 0x1F, 4.5}};
    source.duringScan = [] { visibleDuringScan = current->Get(ResultsWindow()).visible; };
    Analyze(L"1");
    EXPECT_FALSE(visibleDuringScan);
}

TEST_F(ResultsTest, ProgressShowsEachPercentageThenClears) {
    source.progress = {1, 2, 50, 99};
    Analyze(L"7");
    const std::wstring prefix = L"Analyzing in process, please wait... ";
    // The run itself shows 0% before the source reports any progress, which is why five repaints
    // come from four values.
    EXPECT_THAT(StatusRepaints(), ElementsAre(prefix + L"0%", prefix + L"1%", prefix + L"2%", prefix + L"50%",
                                              prefix + L"99%"));
    EXPECT_EQ(Text(kStatusText), L"");
    platform.repaints.clear();
    source.progress = {};
    Analyze(L"7");
    EXPECT_THAT(StatusRepaints(), ElementsAre(prefix + L"0%")) << "the second run starts again at 0";
}

TEST_F(ResultsTest, RunningTwiceLeavesOneWindowNumberedFromOne) {
    source.reports = {{0x401000, 0x1F, 4.5}, {0x401010, 0x1F, 4.75}};
    const WindowHandle first = Analyze(L"1");
    source.reports = {{0x401800, 0x1F, 5.0}};
    const WindowHandle second = Analyze(L"1");
    // The second run replaces the window instead of refilling it, so a handle kept from an earlier
    // run is stale.
    EXPECT_NE(first, second);
    EXPECT_THAT(platform.ToolWindows(), ElementsAre(second));
    EXPECT_THAT(platform.Rows(ResultList()),
                ElementsAre(ElementsAre(L"1", L"00401800", L"0000001F", L"5.000000")));
}

TEST_F(ResultsTest, AScanWithoutReportsOpensAnEmptyList) {
    EXPECT_NE(Analyze(L"8"), kNoWindow);
    EXPECT_THAT(platform.ColumnTitles(ResultList()), ElementsAre(L"#", L"Address", L"Length", L"Entropy"));
    EXPECT_THAT(platform.Rows(ResultList()), IsEmpty());
}

TEST_F(ResultsTest, AFailedScanIsReportedAndTheWindowOpensAnyway) {
    source.failBlocks = true;
    EXPECT_NE(Analyze(L"8"), kNoWindow);
    // The failure shows in the status line, and the window is still made visible afterwards.
    EXPECT_EQ(Text(kStatusText), L"Address or Length out of memory!");
    EXPECT_TRUE(Window(ResultsWindow()).visible);
}

// A source whose slot scans with one thread, to compare the dialog's scan with.
class OneThreadFile final : public BinaryEntropyFile {
  public:
    using BinaryEntropyFile::BinaryEntropyFile;
    void DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                     std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                     DeepProgressCallback onProgress) override {
        BinaryEntropyFile::DeepAnalyze(address, length, chunkSize, stepSize, threshold, onResult, onProgress,
                                       {.threads = 1});
    }
};

// Over a real block large enough for the scan to share it out among every processor: the rows and the
// status line's percentages are those of one thread.
TEST_F(ResultsTest, AllProcessorsGiveTheRowsAndProgressOfOneThread) {
    OneThreadFile oneThread(FromBytes{}, Noise(0x30000, 3));
    BinaryEntropyFile everyProcessor(FromBytes{}, Noise(0x30000, 3));
    std::vector<std::vector<std::vector<std::wstring>>> rows;
    std::vector<std::vector<std::wstring>> repaints;
    for (EntropyFile* file : std::initializer_list<EntropyFile*>{&oneThread, &everyProcessor}) {
        g_entropyFile = file;
        platform.repaints.clear();
        SetBlock(L"0", L"30000", L"100", L"1");
        SetText(kMaxEntropyEdit, L"7.1");
        platform.Click(dialog, kDeepAnalyzeButton);
        rows.push_back(platform.Rows(ResultList()));
        repaints.push_back(StatusRepaints());
    }
    g_entropyFile = &source;
    ASSERT_GT(rows[0].size(), 100u);
    EXPECT_EQ(repaints[0].size(), 100u) << "0% and each percentage to 99";
    EXPECT_EQ(rows[1], rows[0]);
    EXPECT_EQ(repaints[1], repaints[0]);
    EXPECT_EQ(Text(kStatusText), L"");
}

// One run of the dialog: the texts typed, the error box expected and whether the source gets to
// scan.
struct ThresholdCase {
    const char* name;
    const wchar_t* threshold;
    const wchar_t* length;
    const wchar_t* step;
    const wchar_t* error;  // null: none
    bool scans;
};

class ThresholdTest : public ResultsTest, public ::testing::WithParamInterface<ThresholdCase> {};

// An open results window goes away whether or not the new run gets past its checks.
TEST_P(ThresholdTest, ChecksTheBlockBeforeTheThreshold) {
    const ThresholdCase& c = GetParam();
    // Opens a window for the next run to take down; the records are then cleared so that only the
    // second run is counted.
    Analyze(L"1");
    platform.errorBoxes.clear();
    source.scans.clear();
    const WindowHandle results = Analyze(c.threshold, c.length, c.step);
    EXPECT_EQ(source.scans.size(), c.scans ? 1u : 0u);
    EXPECT_EQ(results != kNoWindow, c.scans);
    EXPECT_EQ(platform.ToolWindows().size(), c.scans ? 1u : 0u);
    if (c.error == nullptr) {
        EXPECT_THAT(platform.errorBoxes, IsEmpty());
    } else {
        EXPECT_THAT(ErrorTexts(), ElementsAre(c.error));
    }
}

// A threshold that is empty, unreadable or zero stops the run silently, but a negative one scans.
// The two "Before" cases leave the threshold empty and still expect a box, which proves the order:
// step 0x1000 is not below length 0x1000, and length 0x3200000 reaches the limit. Chunk 0x20 above
// length 0x1F is refused without a box.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThresholdTest,
    ::testing::Values(
        ThresholdCase{"Empty", L"", L"1000", L"10", nullptr, false},
        ThresholdCase{"Unreadable", L"high", L"1000", L"10", nullptr, false},
        ThresholdCase{"Zero", L"0.0", L"1000", L"10", nullptr, false},
        ThresholdCase{"Negative", L"-1", L"1000", L"10", nullptr, true},
        ThresholdCase{"StepBeforeThreshold", L"", L"1000", L"1000", L"StepSize too long!", false},
        ThresholdCase{"LengthBeforeThreshold", L"", L"3200000", L"10", L"Length too long!", false},
        ThresholdCase{"ChunkAboveLength", L"7", L"1F", L"1", nullptr, false},
        ThresholdCase{"StepZeroIsOne", L"7", L"1000", L"0", nullptr, true}),
    CaseName());

TEST_F(ResultsTest, DoubleClicksReachTheDeliverableWithTheRowsAddress) {
    static std::vector<std::uint32_t> jumps;
    jumps.clear();
    source.reports = {{0xC0000000, 0x1F, 7.0}};
    Analyze(L"1");
    platform.DoubleClickRow(ResultList(), 0);
    // No hook is set yet, so the double-click has no effect.
    EXPECT_THAT(jumps, IsEmpty());
    DeliverableHooks hooks;
    hooks.onResultDoubleClick = [](std::uint32_t address) { jumps.push_back(address); };
    // Set after the window opened and still honoured, so the hook is looked up at the click, not
    // when the window is made.
    SetDeliverableHooks(hooks);
    platform.DoubleClickRow(ResultList(), 0);
    platform.DoubleClickRow(ResultList(), -1);
    platform.DoubleClickRow(ResultList(), 1);
    EXPECT_THAT(jumps, ElementsAre(0xC0000000u, 0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST_F(ResultsTest, ClosingForgetsTheWindowAndTheDialogTakesItDown) {
    const WindowHandle first = Analyze(L"1");
    platform.CloseBox(first);
    // Closing by the box must clear both handles, or later calls would use a window that is gone.
    EXPECT_EQ(ResultsWindow(), kNoWindow);
    EXPECT_EQ(ResultList(), kNoWindow);
    const WindowHandle second = Analyze(L"1");
    platform.Click(dialog, kExitButton);
    platform.DestroyWindow(dialog);
    // The dialog takes an open results window with it, even though nobody closed that window.
    EXPECT_EQ(platform.Find(second), nullptr);
    EXPECT_EQ(ResultsWindow(), kNoWindow);
}

}  // namespace
}  // namespace kestrel::testing
