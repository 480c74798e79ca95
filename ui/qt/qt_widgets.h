#pragma once

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QSlider>
#include <QValidator>
#include <QWidget>

#include "ui/platform.h"

namespace kestrel::qt {

// The main dialog: its close box goes to the dialog procedure, and Escape does nothing.
class MainDialogWidget : public QDialog {
  public:
    explicit MainDialogWidget(QWidget* owner);
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
};

// A tool window owned by a dialog; everything it receives goes to its window procedure.
class ToolWindowWidget : public QWidget {
  public:
    explicit ToolWindowWidget(QWidget* owner);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The tooltip the program shows, moves and hides itself; never takes the pointer.
class TrackingTip : public QLabel {
  public:
    explicit TrackingTip(QWidget* owner);
};

// A trackbar's position is the 32-bit pattern of its field's unsigned value (addresses from 0x80000000 up are
// negative positions). A screen reader reads it as the field shows it: eight upper-case hexadecimal digits,
// and the unsigned value. Nothing else about the slider changes.
void ReadValuesAsTheFieldShowsThem(QSlider* slider);

// Removes this code's accessibility factories and the interfaces they made, before the code may be unloaded.
void ForgetOwnAccessibility();

// Letters typed or pasted appear in upper case.
class UppercaseValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// Hands a subclassed edit's keys to its window procedures before the edit sees them.
class EditKeyFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A list's double-clicks (on a row or below the last) and the start of a column divider's drag.
class ListMouseFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kestrel::qt
