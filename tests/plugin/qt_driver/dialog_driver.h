#pragma once

// Drives the dialog of a plug-in module as a user would, through its Qt widgets alone: the module keeps its
// own copy of the UI's state, out of the test's reach.

#include <QString>
#include <QTableView>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace kestrel::testing {

// The visible top-level window whose title starts with titlePrefix, or null.
QWidget* FindWindow(const QString& titlePrefix);

// Calls then with the window once one whose title starts with titlePrefix is shown, from the event loop that
// shows it.
void WhenWindowAppears(const QString& titlePrefix, std::function<void(QWidget*)> then);

// The dialog's edit of control id (kAddressEdit, kLengthEdit, ...), told apart by its place in the dialog.
QLineEdit* Edit(QWidget* dialog, int id);
QPushButton* Button(QWidget* dialog, const QString& text);
// The text of the dialog's status line.
QString StatusLine(QWidget* dialog);

void Click(QPushButton* button);
void Type(QLineEdit* edit, const QString& text);
void DoubleClick(QWidget* window, QPoint at);
// A double-click on a row of the list, or for row -1 in the empty space below the last row.
void DoubleClickRow(QTableView* list, int row);

}  // namespace kestrel::testing
