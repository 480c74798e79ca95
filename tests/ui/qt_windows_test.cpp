/*
 * Checks the two windows the main dialog opens: the entropy graph from Draw and the result list
 * from Deep Analyze. Each test fills the block fields, clicks the button inside the modal loop and
 * then finds the new window through GraphWindow or ResultsWindow, whose handles are kNoWindow once
 * the dialog has gone. All but one test use the fixture's fake source; the deep scan test puts a
 * real one in its place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <cstdint>
#include <vector>

#include "core/scan/deep_scan.h"
#include "sources/binary_entropy_file.h"
#include "tests/ui/qt_dialog_fixture.h"
#include "ui/graph_window.h"
#include "ui/results_window.h"

namespace kestrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Addresses passed to the double-click hooks. It is a global because the hook lambdas capture
// nothing, and the test that uses it clears it first.
std::vector<std::uint32_t> g_jumps;

class QtWindowsTest : public QtDialogTest {
  protected:
    // The texts are read as hex, so a length of "2000" means 0x2000 bytes.
    void SetBlock(const QString& address, const QString& length, const QString& chunk, const QString& step) {
        SetText(kAddressEdit, address);
        SetText(kLengthEdit, length);
        SetText(kChunkEdit, chunk);
        SetText(kStepEdit, step);
    }
    QWidget* GraphWidget() { return Platform().Widget(GraphWindow()); }
    // A tip is a top-level label with the tool-tip window flag. Hidden ones are passed over, so
    // null means that no tip is showing.
    QLabel* VisibleTip() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* label = qobject_cast<QLabel*>(widget);
                label != nullptr && label->isVisible() && label->windowFlags().testFlag(Qt::ToolTip)) {
                return label;
            }
        }
        return nullptr;
    }
    // Sends the event straight to the widget, which allows points outside it and held buttons, as
    // in a drag that leaves the window.
    static void SendMove(QWidget* widget, QPoint point, Qt::MouseButtons buttons) {
        QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, buttons, {});
        QApplication::sendEvent(widget, &move);
    }
};

TEST_F(QtWindowsTest, DrawShowsTheWholeCanvasCentredUnderTheDialog) {
    source.paintedColumns = {{10, 7.5}, {599, 4.0}};
    Run([this] {
        SetBlock("1000", "2000", "100", "1");
        Click(kDrawButton);
        QWidget* graph = GraphWidget();
        ASSERT_NE(graph, nullptr);
        EXPECT_TRUE(graph->isVisible());
        EXPECT_EQ(graph->windowTitle(), "Entropy of data block 0x00001000 - 0x00003000");
        EXPECT_EQ(graph->size(), QSize(kGraphWidth, kGraphHeight))
            << "the client area holds the whole canvas";
        EXPECT_TRUE(graph->windowFlags().testFlag(Qt::Tool));
        EXPECT_EQ(graph->parentWidget(), Dialog());
        const QRect dialogFrame = Dialog()->frameGeometry();
        // QRect::bottom() is the last row inside the frame, so 1 leads to the first row below it
        // and 10 is the gap.
        EXPECT_EQ(graph->frameGeometry().top(), dialogFrame.bottom() + 1 + 10);
        // Halving an odd width rounds, so the two centres may differ by one pixel.
        EXPECT_NEAR(graph->frameGeometry().center().x(), dialogFrame.center().x(), 1);
        EXPECT_EQ(Text(kResultEdit), "7.999812");

        const QImage shown = graph->grab().toImage();
        const QColor packed = shown.pixelColor(10, 0);
        // Green is the entropy scaled from 0-8 to 0-255: 7.5 gives 239 and, at column 599, 4.0
        // gives 127. Red here is half the green, rounded down.
        EXPECT_EQ(packed.green(), 239);
        EXPECT_EQ(packed.red(), 119);
        EXPECT_EQ(shown.pixelColor(10, 99), packed);
        EXPECT_EQ(shown.pixelColor(599, 50).green(), 127);
        EXPECT_EQ(shown.pixelColor(300, 50), QColor(0, 0, 0));

        // A second Draw with other values must leave a single visible graph, which the count by
        // title below confirms.
        SetBlock("0", "800", "10", "4");
        Click(kDrawButton);
        int graphs = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            graphs +=
                widget->isVisible() && widget->windowTitle().startsWith("Entropy of data block") ? 1 : 0;
        }
        EXPECT_EQ(graphs, 1);
    });
}

TEST_F(QtWindowsTest, TheTooltipFollowsThePointerAndHidesWhenItLeaves) {
    source.paintedColumns = {{10, 7.5}};
    Run([this] {
        SetBlock("1000", "2000", "100", "1");
        Click(kDrawButton);
        QWidget* graph = GraphWidget();
        ASSERT_NE(graph, nullptr);
        QTest::mouseMove(graph, QPoint(10, 50));
        QLabel* tip = VisibleTip();
        ASSERT_NE(tip, nullptr);
        // 0x2000 bytes over 600 columns puts column 10 at offset 136, or 0x88. The value is
        // 7.498039 and not 7.5 because it matches the colour level: 239 * 8 / 255.
        EXPECT_EQ(tip->text(), "0x00001088, 7.498039");
        EXPECT_EQ(tip->pos(), graph->mapToGlobal(QPoint(10, 50)) + QPoint(10, -20));

        // A screen reader hears a tool tip with the text, not a bare label.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(tip);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->role(), QAccessible::ToolTip);
        EXPECT_EQ(spoken->text(QAccessible::Name), "0x00001088, 7.498039");

        QTest::mouseMove(graph, QPoint(10, 90));
        EXPECT_EQ(tip->pos(), graph->mapToGlobal(QPoint(10, 50)) + QPoint(10, -20)) << "same column: stays";

        // Dragged off the window with a button held, the pointer has left: off-canvas moves are no moves.
        SendMove(graph, QPoint(-30, 150), Qt::LeftButton);
        EXPECT_EQ(VisibleTip(), nullptr);
        EXPECT_EQ(tip->text(), "0x00001088, 7.498039");

        QTest::mouseMove(graph, QPoint(20, 10));
        // The same label is shown again with new text. Column 20 gives offset 273, or 0x111, and
        // was not painted, so its entropy reads zero.
        ASSERT_EQ(VisibleTip(), tip);
        EXPECT_EQ(tip->text(), "0x00001111, 0.000000");
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(graph, &leave);
        EXPECT_EQ(VisibleTip(), nullptr);
    });
}

TEST_F(QtWindowsTest, DoubleClicksReachTheDeliverable) {
    g_jumps.clear();
    DeliverableHooks hooks;
    hooks.onGraphDoubleClick = [](std::uint32_t address) { g_jumps.push_back(address); };
    hooks.onResultDoubleClick = [](std::uint32_t address) { g_jumps.push_back(address); };
    SetDeliverableHooks(hooks);
    // A single report, so row 0 is a real result and row 1 lies below the end of the list.
    source.reports = {{0xC0000000, 0x1F, 7.0}};
    Run([this] {
        SetBlock("1000", "2000", "100", "1");
        Click(kDrawButton);
        QTest::mouseDClick(GraphWidget(), Qt::LeftButton, {}, QPoint(10, 50));
        SetText(kMaxEntropyEdit, "1");
        Click(kDeepAnalyzeButton);
        auto* list = qobject_cast<QTableView*>(Platform().Widget(ResultList()));
        ASSERT_NE(list, nullptr);
        DoubleClickRow(list, 0);
        DoubleClickRow(list, 1);
    });
    // In click order: the graph at column 10, the report's address, and 0xFFFFFFFF for the
    // double-click below the last row.
    EXPECT_THAT(g_jumps, ElementsAre(0x1088u, 0xC0000000u, 0xFFFFFFFFu));
}

// A deep scan over real bytes: the rows are the engine's reports.
TEST_F(QtWindowsTest, DeepAnalyzeListsTheScansReportsOverTheDialog) {
    std::vector<std::uint8_t> bytes(0x400);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // The first half repeats seven values, so no window there exceeds log2 7, about 2.81 bits.
        // A window of 0x20 bytes can reach 5 bits when they all differ, so the limit of 4.0 lies
        // between. The fixed seed gives the same bytes in every run.
        bytes[i] = i < 0x200 ? static_cast<std::uint8_t>(i % 7) : static_cast<std::uint8_t>(state >> 24);
    }
    BinaryEntropyFile file(FromBytes{}, bytes);
    ASSERT_EQ(file.status, kEntropyOk);
    // Set before Run so that the dialog scans these bytes; file is a local of the test and
    // outlives the modal loop.
    g_entropyFile = &file;

    // A static local can be used by the callback below without a capture. It is cleared because it
    // would keep its rows if the test were repeated in one process.
    static std::vector<std::vector<QString>> expected;
    expected.clear();
    DeepScan(
        ByteView(bytes.data(), bytes.size()), 0x400, 0, 0x20, 0x40, 4.0,
        [](std::uint32_t address, std::uint32_t length, double entropy) {
            // Builds the text the list should show: a row number from 1, address and length as
            // eight upper-case hex digits, and six decimals. Address 0x240 becomes 00000240.
            expected.push_back({QString::number(expected.size() + 1),
                                QString("%1").arg(address, 8, 16, QChar('0')).toUpper(),
                                QString("%1").arg(length, 8, 16, QChar('0')).toUpper(),
                                QString::number(entropy, 'f', 6)});
        },
        nullptr);
    // With no reports, the comparison of rows below would hold for an empty list too.
    ASSERT_FALSE(expected.empty());

    Run([this] {
        // The same block, chunk, step and limit as in the direct DeepScan call; the two must be
        // changed together.
        SetBlock("0", "400", "20", "40");
        SetText(kMaxEntropyEdit, "4.0");
        Click(kDeepAnalyzeButton);
        QWidget* results = Platform().Widget(ResultsWindow());
        ASSERT_NE(results, nullptr);
        EXPECT_TRUE(results->isVisible());
        EXPECT_EQ(results->windowTitle(), "Analyze results for data block 0x00000000 - 0x00000400");
        EXPECT_EQ(results->frameGeometry(), Dialog()->frameGeometry()) << "exactly over the dialog";
        auto* list = qobject_cast<QTableView*>(Platform().Widget(ResultList()));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->geometry(), results->rect());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name),
                  "Deep analysis results");
        std::vector<std::vector<QString>> rows;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            rows.push_back({});
            for (int column = 0; column < list->model()->columnCount(); ++column) {
                rows.back().push_back(CellText(list, row, column));
            }
        }
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(Text(kStatusText), "");
    });
}

TEST_F(QtWindowsTest, TheWindowsGoAwayWithTheDialog) {
    Run([this] {
        SetBlock("1000", "2000", "100", "1");
        Click(kDrawButton);
        SetText(kMaxEntropyEdit, "1");
        Click(kDeepAnalyzeButton);
        // Both windows must exist before Exit is clicked, or the checks after Run would pass
        // without showing that anything was closed.
        ASSERT_NE(GraphWindow(), kNoWindow);
        ASSERT_NE(ResultsWindow(), kNoWindow);
        Click(kExitButton);
    });
    EXPECT_EQ(GraphWindow(), kNoWindow);
    EXPECT_EQ(ResultsWindow(), kNoWindow);
    // Both titles contain "data block". Hidden widgets are included, so a window that was only
    // hidden and not destroyed fails here.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(widget->windowTitle().contains("data block")) << widget->windowTitle().toStdString();
    }
}

}  // namespace
}  // namespace kestrel::testing
