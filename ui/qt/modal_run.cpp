#include "ui/qt/modal_run.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "ui/main_dialog.h"
#include "ui/main_dialog_template.h"
#include "ui/qt/application_scope.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_widgets.h"

namespace kestrel::qt {
namespace {

void (*g_runningHook)(DialogHandle dialog) = nullptr;

}  // namespace

// Copies of a RememberedWindow share this state, and the QPointer turns null by itself when Qt
// destroys the window.
struct RememberedWindow::State {
    QPointer<QWidget> window;
};

RememberedWindow::RememberedWindow(QWidget* window) : state_(std::make_shared<State>()) {
    state_->window = window;
}

RememberedWindow RememberedWindow::Foreground() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return RememberedWindow();
    }
    return RememberedWindow(QApplication::activeWindow());
}

QWidget* RememberedWindow::Get() const {
    return state_ == nullptr ? nullptr : state_->window.data();
}

void RememberedWindow::GiveFocus() const {
    QWidget* window = Get();
    if (window == nullptr) {
        return;
    }
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
}

int RunMainDialog(QWidget* owner) {
    const ApplicationScope application;
    // A host running a plain QCoreApplication cannot show widgets.
    if (!application.HasWidgets()) {
        return -1;
    }
    QtPlatform platform;
    const int result = platform.RunModalDialog(MainDialogTemplate(), MainDialogProc, owner, g_runningHook);
    // The plug-in's module is unloaded after its run; the host's application stays.
    ForgetOwnAccessibility();
    return result;
}

void SetDialogRunningHook(void (*hook)(DialogHandle dialog)) {
    g_runningHook = hook;
}

}  // namespace kestrel::qt
