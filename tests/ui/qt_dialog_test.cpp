/*
 * Drives the main dialog on Qt with simulated keys, clicks and screen-reader queries, and checks
 * what its controls hold afterwards. Tests that need sections or an owner set them first, then
 * pass Run a lambda that executes inside the dialog's modal loop. Run returns once the dialog has
 * closed, so a result needed later goes into a local captured by reference. An ASSERT inside such
 * a lambda leaves only the lambda, and the checks after Run still execute. The last test covers
 * RememberedWindow without a dialog.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <iostream>
#include <tuple>
#include <vector>

#include "tests/ui/qt_dialog_fixture.h"
#include "ui/main_dialog_template.h"

namespace kestrel::testing {
namespace {

using ::testing::ElementsAre;

// Expected pixels are computed from the dialog's own font, so the test holds for whatever font the
// machine supplies.
TEST_F(QtDialogTest, LaysTheTemplateOutInTheFontsBaseUnits) {
    // Set before Run, because the dialog must already list the section when the body starts.
    source.sections = {{L".text", 0x401000, 0x7200, 6.189241}};
    Run([this] {
        QWidget* widget = Dialog();
        EXPECT_EQ(widget->windowTitle(), "Entropy Calculator");
        const QFontMetrics metrics(widget->font());
        const BaseUnits base = BaseUnitsFromFont(
            metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
            metrics.height());
        // Horizontal units are quarters of the base width and vertical ones eighths of the base
        // height. With base units of 8 by 16, 290 by 172 becomes 580 by 344 pixels.
        EXPECT_EQ(widget->size(), QSize(MulDiv(290, base.x, 4), MulDiv(172, base.y, 8)));
        EXPECT_EQ(widget->minimumSize(), widget->maximumSize()) << "the dialog cannot be resized";
        const Rect exit = DialogUnitsToPixels(238, 155, 45, 14, base);
        // QRect takes a width and a height, so the right and bottom edges are turned into sizes
        // first. With base units of 8 by 16 this is x 476, y 310, width 90, height 28.
        EXPECT_EQ(Control(kExitButton)->geometry(),
                  QRect(exit.left, exit.top, exit.right - exit.left, exit.bottom - exit.top));
        EXPECT_TRUE(qobject_cast<QPushButton*>(Control(kExitButton))->isDefault());
        // The tab order test relies on this starting focus, since its first Tab is sent from here.
        EXPECT_EQ(QApplication::focusWidget(), Control(kAddressEdit));
        EXPECT_EQ(Text(kStatusText), "Loaded as PE file");
        EXPECT_EQ(CellText(Table(kSectionList), 0, 4), "6.189241") << "a '.' whatever the locale";
        EXPECT_EQ(Table(kSectionList)->model()->headerData(1, Qt::Horizontal).toString(), "Name");
        const QIcon icon = widget->windowIcon();
        EXPECT_THAT(icon.availableSizes(), ::testing::UnorderedElementsAre(QSize(64, 64), QSize(16, 16)));
        EXPECT_EQ(Control(kAddressEdit)->toolTip(), "Start address in hex");
    });
}

// An edit has no caption of its own, so its accessible name has to come from the label beside it.
TEST_F(QtDialogTest, AScreenReaderNamesEachEditByItsLabel) {
    Run([this] {
        const std::pair<int, QString> named[] = {{kAddressEdit, "Address"},
                                                 {kLengthEdit, "Length"},
                                                 {kChunkEdit, "Chunk size"},
                                                 {kStepEdit, "Step size"},
                                                 {kMaxEntropyEdit, "Max Entropy"}};
        for (const auto& [id, label] : named) {
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(Control(id));
            // The query gives null for an object without an accessible interface, and the next
            // lines dereference the result.
            ASSERT_NE(spoken, nullptr);
            EXPECT_EQ(spoken->role(), QAccessible::EditableText);
            EXPECT_EQ(spoken->text(QAccessible::Name), label) << id;
        }
        EXPECT_EQ(
            QAccessible::queryAccessibleInterface(Control(kAddressEdit))->text(QAccessible::Description),
            "Start address in hex")
            << "the hover tip describes it";
    });
}

// Three trackbars carry the same names as their edits, so the role is what tells a listener which
// of the two has the focus.
TEST_F(QtDialogTest, AScreenReaderNamesTheResultTheTrackbarsAndTheSectionList) {
    Run([this] {
        const std::tuple<int, QAccessible::Role, QString> named[] = {
            {kResultEdit, QAccessible::EditableText, "Entropy"},
            {kAddressTrackbar, QAccessible::Slider, "Address"},
            {kLengthTrackbar, QAccessible::Slider, "Length"},
            {kChunkTrackbar, QAccessible::Slider, "Chunk size"},
            {kSectionList, QAccessible::Table, "Sections"}};
        for (const auto& [id, role, name] : named) {
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(Control(id));
            ASSERT_NE(spoken, nullptr);
            EXPECT_EQ(spoken->role(), role) << id;
            EXPECT_EQ(spoken->text(QAccessible::Name), name) << id;
        }
    });
}

// A trackbar's position is its field's value as a signed 32-bit number: from 0x80000000 up it is negative.
// A screen reader reads the field's digits and the unsigned value; the slider itself stays as it was.
TEST_F(QtDialogTest, TrackbarsReadTheirValuesAsTheFieldsShowThem) {
    // 0xC0000000 is above 0x7FFFFFFF, the largest positive int, so the slider has to hold it as a
    // negative position.
    source.sections = {{L".high", 0xC0000000, 0x1000, 7.0}};
    Run([this] {
        DoubleClickRow(Table(kSectionList), 0);
        QSlider* address = Slider(kAddressTrackbar);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(address);
        ASSERT_NE(spoken, nullptr);
        ASSERT_NE(spoken->valueInterface(), nullptr);
        // The subtraction wraps in 64 bits and the cast keeps the low 32, which gives -1073741824,
        // the int with the same bits as 0xC0000000.
        EXPECT_EQ(address->value(), static_cast<int>(0xC0000000u - 0x100000000ull)) << "the position is kept";
        EXPECT_EQ(spoken->text(QAccessible::Value), Text(kAddressEdit));
        EXPECT_EQ(spoken->text(QAccessible::Value), "C0000000");
        // Compared in 64 bits on purpose: a position that was merely sign-extended would read
        // 0xFFFFFFFFC0000000 and not match.
        EXPECT_EQ(spoken->valueInterface()->currentValue().toULongLong(), 0xC0000000u);
        EXPECT_EQ(spoken->valueInterface()->minimumValue().toULongLong(), 0xC0000000u);
        // The last address inside the section: 0xC0000000 + 0x1000 - 1.
        EXPECT_EQ(spoken->valueInterface()->maximumValue().toULongLong(), 0xC0000FFFu);

        address->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(spoken->text(QAccessible::Value), "C0000001");
        EXPECT_EQ(Text(kAddressEdit), "C0000001");
        // Set through the screen reader, the trackbar moves and writes its field as a drag does.
        spoken->valueInterface()->setCurrentValue(QVariant::fromValue(0xC0000010u));
        EXPECT_EQ(Text(kAddressEdit), "C0000010");

        // The other two trackbars are compared with their fields' text, whatever that is, so the
        // check does not depend on default values.
        for (const auto& [trackbar, edit] :
             {std::pair{kLengthTrackbar, kLengthEdit}, {kChunkTrackbar, kChunkEdit}}) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(Control(trackbar))->text(QAccessible::Value),
                      Text(edit))
                << trackbar;
        }
    });
}

// Focus starts in the address edit, so the list begins with the next stop and ends with the
// address edit, which proves that the ninth Tab wraps round.
TEST_F(QtDialogTest, TabVisitsTheTabStopsInTemplateOrder) {
    Run([this] {
        std::vector<int> visited;
        const std::vector<int> expected = {kLengthEdit,        kChunkEdit,       kStepEdit,
                                           kMaxEntropyEdit,    kCalculateButton, kDrawButton,
                                           kDeepAnalyzeButton, kExitButton,      kAddressEdit};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Zero stands for a stop outside the expected list. It stays in place when no id
            // matches, so a stray focus shows up as a difference instead of being skipped.
            visited.push_back(0);
            for (const int id : expected) {
                if (Control(id) == QApplication::focusWidget()) {
                    visited.back() = id;
                }
            }
        }
        EXPECT_EQ(visited, expected);
    });
}

TEST_F(QtDialogTest, TypedCharactersAreFilteredAndPastedOnesAreNot) {
    Run([this] {
        QLineEdit* address = Edit(kAddressEdit);
        // The space, x, g and minus are dropped and the rest is put in upper case, which leaves
        // exactly eight digits, the most the field takes from typing.
        QTest::keyClicks(address, "c0 dexg-1234");
        EXPECT_EQ(address->text(), "C0DE1234");
        QTest::keyClicks(address, "5");
        EXPECT_EQ(address->text(), "C0DE1234") << "a ninth digit without a selection";
        // Selecting C0 makes room in the full field: the typed digit takes the place of both
        // characters, so eight digits become seven.
        address->setSelection(0, 2);
        QTest::keyClicks(address, "a");
        EXPECT_EQ(address->text(), "ADE1234") << "a digit replaces the selection";
        // The cursor is still behind the A just typed. Without this move Backspace would delete
        // that A and not the final 4.
        address->end(false);
        QTest::keyClick(address, Qt::Key_Backspace);
        EXPECT_EQ(address->text(), "ADE123");

        QLineEdit* chunk = Edit(kChunkEdit);
        chunk->clear();
        QTest::keyClicks(chunk, "ff");
        EXPECT_EQ(chunk->text(), "ff") << "the chunk size keeps the case typed";

        QLineEdit* length = Edit(kLengthEdit);
        // Pasting bypasses the filter on typed characters, so the x that was dropped above
        // survives here.
        QApplication::clipboard()->setText("0x1000");
        QTest::keySequence(length, QKeySequence::Paste);
        EXPECT_EQ(length->text(), "0X1000") << "pasted unfiltered, in upper case";
        EXPECT_EQ(Slider(kLengthTrackbar)->value(), 100) << "read as 0x1000 and clamped to the default range";

        QLineEdit* result = Edit(kResultEdit);
        // The result edit is given the focus explicitly, so that an unchanged text means the keys
        // were refused and not that they went elsewhere.
        result->setFocus();
        QTest::keyClicks(result, "12");
        QTest::keyClick(result, Qt::Key_Backspace);
        EXPECT_EQ(result->text(), "");
    });
}

TEST_F(QtDialogTest, EscapeDoesNothingAndEnterInAnEditCloses) {
    // Captured by reference and recorded inside the loop, because the dialog is gone once Run
    // returns.
    bool openAfterEscape = false;
    const int result = Run([&] {
        QTest::keyClick(Edit(kAddressEdit), Qt::Key_Escape);
        openAfterEscape = Dialog()->isVisible();
        // Exit is the dialog's default button, so Return in an edit ends the run with result 0.
        QTest::keyClick(Edit(kLengthEdit), Qt::Key_Return);
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(result, 0);
}

TEST_F(QtDialogTest, TheCloseBoxEndsTheRun) {
    // Starts as true, so the test also fails if the body never runs.
    bool stillOpen = true;
    Run([&] {
        Dialog()->close();
        // The handle may no longer lead to a widget after close, so null counts as closed and is
        // tested before isVisible.
        stillOpen = Dialog() != nullptr && Dialog()->isVisible();
    });
    EXPECT_FALSE(stillOpen);
}

// The fixture closes each message box with OK and records it, so a Click that raises an error
// returns and the box can be checked afterwards.
TEST_F(QtDialogTest, CalculateShowsTheValueAndTheErrorBoxes) {
    Run([this] {
        SetText(kAddressEdit, "400");
        SetText(kLengthEdit, "1");
        Click(kCalculateButton);
        SetText(kLengthEdit, "3200000");
        Click(kCalculateButton);
        // The entries are indexed below, so a wrong count has to stop the body here.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].title, "Error");
        EXPECT_EQ(boxes[0].text, "StepSize too long!");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[1].text, "Length too long!");
        EXPECT_EQ(Text(kResultEdit), "");

        SetText(kLengthEdit, "200");
        Click(kCalculateButton);
        // The decimal point must stay a point even when the application runs under a locale with a
        // decimal comma.
        EXPECT_EQ(Text(kResultEdit), "7.999812");
        EXPECT_EQ(boxes.size(), 2u);
    });
    // Without the German locale the check above cannot catch a decimal comma. The test still
    // passes, but the output says that less was covered.
    if (!RunsUnderGermanLocale()) {
        std::cout << "no German locale here: the decimal point was checked in the C locale only\n";
    }
}

TEST_F(QtDialogTest, DoubleClickingASectionFillsTheFieldsAndTheTrackbarsFollow) {
    source.sections = {{L".text", 0x401000, 0x2000, 6.0}, {L".high", 0xC0000000, 0x1000, 7.0}};
    Run([this] {
        // Row 1 is the second section. Its address lies above 0x7FFFFFFF, so the fill and the
        // trackbar's signed range are checked together.
        DoubleClickRow(Table(kSectionList), 1);
        EXPECT_EQ(Text(kAddressEdit), "C0000000");
        EXPECT_EQ(Text(kLengthEdit), "00001000");
        QSlider* address = Slider(kAddressTrackbar);
        EXPECT_EQ(address->minimum(), static_cast<int>(0xC0000000u - 0x100000000ull));
        EXPECT_EQ(address->value(), address->minimum());
        EXPECT_EQ(Slider(kLengthTrackbar)->value(), 0x1000);

        // The trackbar writes the edit; the edit's change sets the same position again and nothing loops.
        address->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(Text(kAddressEdit), "C0000001");
        // Typing moves the trackbar (clamped) and the edit keeps what was typed.
        QLineEdit* length = Edit(kLengthEdit);
        // Selected first, so that the typed digits replace the eight already there.
        length->selectAll();
        QTest::keyClicks(length, "fffff");
        EXPECT_EQ(length->text(), "FFFFF");
        // 0xFFFFF is beyond the trackbar's range, so the position stops at 0x1000 while the field
        // keeps the larger number.
        EXPECT_EQ(Slider(kLengthTrackbar)->value(), 0x1000);

        // There are two sections, so row 5 is past the end and the click lands below the last row.
        DoubleClickRow(Table(kSectionList), 5);
        EXPECT_EQ(Text(kAddressEdit), "C0000001") << "below the last row selects nothing";
    });
}

// Drags the divider right of column 1 by 40 pixels; returns the column's new width.
int DragDivider(QHeaderView* header) {
    // The divider sits at the column's left edge plus its width: a column starting at 100 and 100
    // wide is grabbed at 200 and released at 240.
    const int divider = header->sectionViewportPosition(1) + header->sectionSize(1);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider, 5));
    QTest::mouseMove(header->viewport(), QPoint(divider + 40, 5));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider + 40, 5));
    return header->sectionSize(1);
}

// The plain table is the control: if the simulated drag did nothing at all, the check on the
// section list would pass without proving anything.
TEST_F(QtDialogTest, ColumnDividersCannotBeDragged) {
    Run([this] {
        QTableWidget plain(1, 3);
        plain.show();
        const int plainWidth = plain.horizontalHeader()->sectionSize(1);
        EXPECT_EQ(DragDivider(plain.horizontalHeader()), plainWidth + 40)
            << "the drag itself works on a plain table";
        EXPECT_EQ(DragDivider(Table(kSectionList)->horizontalHeader()), 100);
    });
}

TEST_F(QtDialogTest, RunsOverAnOwnerAndGivesTheFocusBack) {
    QWidget host;
    host.setWindowTitle("host");
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // Taken while the host is still the active window; once the dialog is open, the foreground
    // would be the dialog.
    const qt::RememberedWindow foreground = qt::RememberedWindow::Foreground();
    EXPECT_EQ(foreground.Get(), &host);
    // Has to be set before Run, which opens the dialog over this widget.
    owner = &host;
    QWidget* parent = nullptr;
    Run([&] { parent = Dialog()->parentWidget(); });
    EXPECT_EQ(parent, &host);
    foreground.GiveFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
}

// Qt needs a QApplication before any widget is created, so this test depends on the tests' shared
// one although it uses no fixture.
TEST(RememberedWindowTest, ReadsAsNoneOnceTheWindowIsGone) {
    auto* window = new QWidget;
    const qt::RememberedWindow remembered(window);
    EXPECT_FALSE(remembered.IsNull());
    delete window;
    EXPECT_TRUE(remembered.IsNull());
    // With the window deleted this must do nothing, so a caller need not check IsNull first.
    remembered.GiveFocus();
    EXPECT_TRUE(qt::RememberedWindow().IsNull());
}

}  // namespace
}  // namespace kestrel::testing
