#pragma once

#include <memory>

#include "ui/platform.h"

class QWidget;

namespace kestrel::qt {

// A top-level window remembered for later. It reads as none once the window has been destroyed.
class RememberedWindow {
  public:
    RememberedWindow() = default;
    explicit RememberedWindow(QWidget* window);

    // The application's active window at this moment; none when there is no QApplication or no window of
    // this process is active.
    static RememberedWindow Foreground();

    QWidget* Get() const;
    bool IsNull() const { return Get() == nullptr; }
    // Raises and activates the window and gives it the keyboard focus; nothing when none.
    void GiveFocus() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs the main dialog ("Entropy Calculator", template kMainDialog, procedure MainDialogProc) modally on
// g_entropyFile with the Qt platform and returns when it has ended, with its result (0). The dialog is owned
// by owner (kept above it) when owner is not null. When the process has no QApplication, one is created for
// the time of the run and destroyed before this returns; an existing one is used as it is (-1, and no dialog,
// when it is a QCoreApplication without widgets). The dialog, its graph and results windows are all destroyed
// before this returns.
int RunMainDialog(QWidget* owner = nullptr);

// For tests: called once each time a run's dialog is on screen and its modal loop is running, with the
// dialog's handle. The hook may drive the dialog and end it (SendMessage(dialog, kMsgClose, 0, 0)).
void SetDialogRunningHook(void (*hook)(DialogHandle dialog));

}  // namespace kestrel::qt
