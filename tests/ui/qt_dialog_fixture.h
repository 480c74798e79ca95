#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/entropy_file.h"
#include "tests/ui/fake_entropy_file.h"
#include "ui/deliverable.h"
#include "ui/qt/modal_run.h"
#include "ui/qt/qt_platform.h"
#include "ui/resource_ids.h"

namespace kestrel::testing {

// Whether the tests' QApplication runs under a German locale (decimal comma), as a German desktop's would.
bool RunsUnderGermanLocale();

// The main dialog run modally on the Qt platform (offscreen) over a fake source; the test's body runs inside
// the modal loop, and the dialog is closed after it unless the body ended it.
class QtDialogTest : public ::testing::Test {
  protected:
    struct ShownBox {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    void SetUp() override;
    void TearDown() override;

    // Returns RunMainDialog's result.
    int Run(std::function<void()> body);

    qt::QtPlatform& Platform() { return *qt::QtPlatform::Instance(); }
    QWidget* Dialog() { return Platform().Widget(dialog); }
    QWidget* Control(int id) { return Platform().Widget(Platform().GetDlgItem(dialog, id)); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(Control(id)); }
    QSlider* Slider(int id) { return qobject_cast<QSlider*>(Control(id)); }
    QTableView* Table(int id) { return qobject_cast<QTableView*>(Control(id)); }
    QString Text(int id);
    void SetText(int id, const QString& text);
    // Clicks a push button with the mouse.
    void Click(int id);
    // Double-clicks the middle of a table's cell, or below the last row when row is past the end.
    void DoubleClickRow(QTableView* table, int row);
    // A cell's text as the table shows it.
    static QString CellText(const QTableView* table, int row, int column);

    FakeEntropyFile source;
    DialogHandle dialog = kNoWindow;
    QWidget* owner = nullptr;
    // Message boxes shown so far, each closed with OK as soon as it was open.
    std::vector<ShownBox> boxes;

  private:
    std::function<void()> body_;
    QTimer boxCloser_;
};

}  // namespace kestrel::testing
