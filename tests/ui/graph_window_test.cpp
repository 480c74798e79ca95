/*
 * Drives the graph window through the main dialog: block edits are filled, the draw button is
 * clicked, and the resulting window, tooltip events, painted pixels and source calls are read back
 * from the in-memory platform. The graph window, its last block and the deliverable hooks are
 * global state, so several tests draw twice or close windows to check that nothing of the former
 * window is left. Column addresses come from the last block drawn.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ui/dialog_fixture.h"
#include "ui/graph_window.h"

namespace kestrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Event = MemoryPlatform::TooltipEvent;

class GraphTest : public DialogTest {
  protected:
    // The base installs the source first, as opening the dialog reads it.
    void SetUp() override {
        DialogTest::SetUp();
        Open();
    }
    // The texts are hexadecimal as typed. Returns the window open after the click, or kNoWindow
    // when the block was refused or creation failed.
    WindowHandle Draw(const wchar_t* address, const wchar_t* length, const wchar_t* chunk,
                      const wchar_t* step) {
        SetBlock(address, length, chunk, step);
        platform.Click(dialog, kDrawButton);
        return GraphWindow();
    }
    // Empties the log, so the next call returns what happened since this one.
    std::vector<Event> TakeEvents() {
        std::vector<Event> events = platform.tooltipEvents;
        platform.tooltipEvents.clear();
        return events;
    }
};

TEST_F(GraphTest, DrawOpensTheGraphUnderTheDialog) {
    const WindowHandle graph = Draw(L"1000", L"2000", L"100", L"1");
    ASSERT_NE(graph, kNoWindow);
    EXPECT_THAT(source.draws, ElementsAre(FakeEntropyFile::Block{0x1000, 0x2000, 0x100, 1}));
    const MemoryPlatform::Window& window = Window(graph);
    // The title ends at address + length, 0x1000 + 0x2000 = 0x3000, one past the last byte.
    EXPECT_EQ(window.text, L"Entropy of data block 0x00001000 - 0x00003000");
    EXPECT_EQ(window.className, L"KESTREL-CLASS-Entropy of data block 0x00001000 - 0x00003000\n");
    EXPECT_EQ(platform.GetParent(graph), dialog);
    EXPECT_TRUE(window.visible);
    // The whole canvas fits the client area; the window is centred 10 pixels below the dialog.
    const Size client = platform.GetClientSize(graph);
    EXPECT_EQ(client.width, kGraphWidth);
    EXPECT_EQ(client.height, kGraphHeight);
    const Rect owner = Window(dialog).rect;
    EXPECT_EQ(window.rect.top, owner.bottom + 10);
    EXPECT_NEAR(window.rect.left + window.rect.right, owner.left + owner.right, 1);
    EXPECT_EQ(Text(kResultEdit), L"7.999812");
    EXPECT_EQ(Text(kStatusText), L"");
}

TEST_F(GraphTest, DrawingTwiceLeavesOneWindowForTheSecondBlock) {
    const WindowHandle first = Draw(L"1000", L"2000", L"100", L"1");
    const WindowHandle second = Draw(L"0", L"800", L"10", L"4");
    EXPECT_NE(first, second);
    EXPECT_THAT(platform.ToolWindows(), ElementsAre(second));
    EXPECT_EQ(Window(second).text, L"Entropy of data block 0x00000000 - 0x00000800");
}

TEST_F(GraphTest, ABlockThatFailsTheChecksClosesTheOldWindowAnyway) {
    Draw(L"1000", L"2000", L"100", L"1");
    // Chunk above the length: silence.
    EXPECT_EQ(Draw(L"1000", L"20", L"21", L"1"), kNoWindow);
    EXPECT_THAT(platform.ToolWindows(), IsEmpty());
    EXPECT_THAT(platform.errorBoxes, IsEmpty());
    // A chunk equal to the length draws.
    EXPECT_NE(Draw(L"1000", L"20", L"20", L"1"), kNoWindow);
    // The step is refused as soon as it equals the length, 0x20 against 0x20, though the equal
    // chunk above was accepted.
    EXPECT_EQ(Draw(L"1000", L"20", L"10", L"20"), kNoWindow);
    EXPECT_THAT(ErrorTexts(), ElementsAre(L"StepSize too long!"));
    EXPECT_EQ(Draw(L"0", L"3200000", L"10", L"1"), kNoWindow);
    EXPECT_THAT(ErrorTexts(), ElementsAre(L"StepSize too long!", L"Length too long!"));
    EXPECT_EQ(source.draws.size(), 2u);
}

TEST_F(GraphTest, AStepOfZeroDrawsWithStepOne) {
    Draw(L"0", L"100", L"10", L"0");
    EXPECT_THAT(source.draws, ElementsAre(FakeEntropyFile::Block{0, 0x100, 0x10, 1}));
    EXPECT_THAT(platform.errorBoxes, IsEmpty());
}

// The failure shows in the status line, while the window and the returned value appear as after a
// good draw.
TEST_F(GraphTest, AFailedDrawStillOpensTheWindow) {
    source.failBlocks = true;
    source.calcValue = 1.5;
    EXPECT_NE(Draw(L"1000", L"2000", L"100", L"1"), kNoWindow);
    EXPECT_EQ(Text(kStatusText), L"Address or Length out of memory!");
    EXPECT_EQ(Text(kResultEdit), L"1.500000");
}

struct ColumnCase {
    const wchar_t* address;
    const wchar_t* length;
    const wchar_t* step;
    std::uint32_t x;
    std::uint32_t expected;
};

class ColumnToAddressTest : public GraphTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(ColumnToAddressTest, MapsTheColumnAsTheSamplesArePlaced) {
    const ColumnCase& c = GetParam();
    Draw(c.address, c.length, L"10", c.step);
    EXPECT_EQ(ColumnToAddress(c.x), c.expected);
}

// With at least 600 samples, a column's offset is x * samples / 600, cut to a whole sample, times
// the step. Column 10 of 0x2000 bytes at step 1 gives 136.53, cut to 136 = 0x88, so 0x1088. In the
// last case 52428799 * 599 / 600 is cut to 52341417, and the sum with 0xFFFFF000 passes 2^32.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnToAddressTest,
    ::testing::Values(
        // 0x2000 / 1 / 600 = 13.65 step positions per column.
        ColumnCase{L"1000", L"2000", L"1", 0, 0x1000}, ColumnCase{L"1000", L"2000", L"1", 10, 0x1088},
        ColumnCase{L"1000", L"2000", L"1", 599, 0x1000 + 8178},
        // With fewer samples than columns each column is one step; columns from 32 on lie past the block.
        ColumnCase{L"1000", L"2000", L"100", 1, 0x1100},
        ColumnCase{L"1000", L"2000", L"100", 40, 0x1000 + 40 * 0x100},
        // Sums wrap at 32 bits.
        ColumnCase{L"FFFFFF00", L"200", L"10", 20, 0x40},
        ColumnCase{L"FFFFF000", L"31FFFFF", L"1", 599, 0xFFFFF000u + 52341417u}));

TEST_F(GraphTest, DoubleClickReportsTheColumnsAddressToTheDeliverable) {
    // Static, so that the lambda can use it without a capture; cleared because it outlives a
    // single run of the test.
    static std::vector<std::uint32_t> jumps;
    jumps.clear();
    DeliverableHooks hooks;
    hooks.onGraphDoubleClick = [](std::uint32_t address) { jumps.push_back(address); };
    const WindowHandle graph = Draw(L"1000", L"2000", L"1", L"1");
    platform.DoubleClick(graph, 10, 50);
    EXPECT_THAT(jumps, IsEmpty()) << "the standalone program does nothing on a double-click";
    // Installed after the window was drawn, so the hook must be looked up at the click, not stored
    // at creation.
    SetDeliverableHooks(hooks);
    platform.DoubleClick(graph, 10, 50);
    EXPECT_THAT(jumps, ElementsAre(0x1088u));
    EXPECT_EQ(GraphWindow(), graph);
}

TEST_F(GraphTest, TheTooltipFollowsThePointerColumnByColumn) {
    // The tooltip reads the entropy back from the 8-bit canvas: 7.5 is stored as green 239, and
    // 239 * 8 / 255 = 7.498039.
    source.paintedColumns = {{10, 7.5}};
    const WindowHandle graph = Draw(L"1000", L"2000", L"1", L"1");
    // Four tooltips belong to the dialog's edits; the graph's own is the newest and so the last.
    ASSERT_EQ(platform.Tooltips().size(), 5u);
    const WindowHandle tip = platform.Tooltips().back();
    EXPECT_EQ(platform.GetParent(tip), graph);
    EXPECT_EQ(platform.TooltipOf(tip)->kind, TooltipKind::kTracking);
    const Point origin = platform.ClientToScreen(graph, {0, 0});
    TakeEvents();

    platform.MoveMouse(graph, 10, 50);
    // The tip is switched on before its text and place are set. It sits 10 right of and 20 above
    // the pointer: 10 + 10 = 20 and 50 - 20 = 30.
    EXPECT_THAT(TakeEvents(),
                ElementsAre(::testing::Field(&Event::type, Event::kActivate),
                            ::testing::AllOf(::testing::Field(&Event::type, Event::kText),
                                             ::testing::Field(&Event::text, L"0x00001088, 7.498039")),
                            ::testing::AllOf(::testing::Field(&Event::type, Event::kPosition),
                                             ::testing::Field(&Event::x, origin.x + 20),
                                             ::testing::Field(&Event::y, origin.y + 30))));
    // Straight up or down inside the column changes nothing.
    platform.MoveMouse(graph, 10, 0);
    platform.MoveMouse(graph, 10, 99);
    EXPECT_THAT(TakeEvents(), IsEmpty());

    // The tip is still active, so there is no second activation. Column 11 starts at 150.19, cut
    // to 150 = 0x96.
    platform.MoveMouse(graph, 11, 99);
    EXPECT_THAT(TakeEvents(), ElementsAre(::testing::Field(&Event::text, L"0x00001096, 0.000000"),
                                          ::testing::Field(&Event::type, Event::kPosition)));

    platform.LeaveWindow(graph);
    EXPECT_THAT(TakeEvents(), ElementsAre(::testing::Field(&Event::type, Event::kDeactivate)));
    EXPECT_FALSE(platform.TooltipOf(tip)->active);
    platform.LeaveWindow(graph);
    EXPECT_THAT(TakeEvents(), IsEmpty()) << "one leave per request";

    // Back at a new column: shown again with the new text.
    platform.MoveMouse(graph, 12, 5);
    EXPECT_THAT(TakeEvents(), ElementsAre(::testing::Field(&Event::type, Event::kActivate),
                                          ::testing::Field(&Event::text, L"0x000010A3, 0.000000"),
                                          ::testing::Field(&Event::type, Event::kPosition)));
}

// The column last shown is remembered to skip repeated moves. It must not carry over to a new
// window, or column 10 would count as unchanged here and no text would be sent.
TEST_F(GraphTest, ANewWindowShowsItsOwnTextAtTheColumnLastUsed) {
    const WindowHandle first = Draw(L"1000", L"2000", L"1", L"1");
    platform.MoveMouse(first, 10, 50);
    const WindowHandle second = Draw(L"0", L"2000", L"1", L"1");
    TakeEvents();
    platform.MoveMouse(second, 10, 50);
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].text, L"0x00000088, 0.000000");
}

TEST_F(GraphTest, PaintingCopiesTheCanvasUpright) {
    // Scaling 0 to 8 onto 0 to 255, 7.5 gives 239.06 and 4.0 gives 127.5, cut to green 239 = 0xEF
    // and 127 = 0x7F. The columns between them are not painted and stay black.
    source.paintedColumns = {{0, 7.5}, {599, 4.0}};
    Draw(L"1000", L"2000", L"100", L"1");
    ASSERT_EQ(platform.paintedSize.width, kGraphWidth);
    ASSERT_EQ(platform.paintedSize.height, kGraphHeight);
    const auto pixel = [&](int x, int y) {
        return platform.paintedPixels.at(static_cast<std::size_t>(y * kGraphWidth + x));
    };
    EXPECT_EQ(pixel(0, 0), 0x77EF00u) << "7.5: green 239, red 119";
    EXPECT_EQ(pixel(0, 99), 0x77EF00u);
    EXPECT_EQ(pixel(599, 50), 0x007F00u);
    EXPECT_EQ(pixel(300, 50), 0u);
}

TEST_F(GraphTest, ClosingTheDialogTakesTheGraphWithIt) {
    const WindowHandle graph = Draw(L"1000", L"2000", L"100", L"1");
    platform.Click(dialog, kExitButton);
    platform.DestroyWindow(dialog);
    EXPECT_EQ(platform.Find(graph), nullptr);
    EXPECT_EQ(GraphWindow(), kNoWindow);
}

TEST_F(GraphTest, TheCloseBoxForgetsTheWindowAndItsTooltip) {
    const WindowHandle graph = Draw(L"1000", L"2000", L"100", L"1");
    platform.CloseBox(graph);
    EXPECT_EQ(GraphWindow(), kNoWindow);
    EXPECT_THAT(platform.ToolWindows(), IsEmpty());
    // Back to the four of the dialog; a fifth would mean the graph's tooltip outlived its window.
    EXPECT_EQ(platform.Tooltips().size(), 4u);
}

TEST_F(GraphTest, AWindowThatCannotBeCreatedIsNotReported) {
    // Set after SetUp has opened the dialog, so the one failure hits the graph window.
    platform.createFailuresLeft = 1;
    EXPECT_EQ(Draw(L"1000", L"2000", L"100", L"1"), kNoWindow);
    EXPECT_EQ(Text(kResultEdit), L"7.999812");
    EXPECT_THAT(platform.errorBoxes, IsEmpty());
}

}  // namespace
}  // namespace kestrel::testing
