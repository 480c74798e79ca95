/*
 * Creates a QApplication only when the process has none, and keeps it with the earlier C locale so
 * that the destructor undoes just what this object did.
 */
#include "ui/qt/application_scope.h"

#include <QApplication>

#include <clocale>
#include <string>

namespace kestrel::qt {
namespace {
// QApplication keeps references to these for as long as it lives, so they have static storage.
int g_argc = 1;
char g_name[] = "kestrel";
char* g_argv[] = {g_name, nullptr};
}  // namespace

struct ApplicationScope::State {
    std::string locale;
    std::unique_ptr<QApplication> application;
};

ApplicationScope::ApplicationScope() : state_(std::make_unique<State>()) {
    const char* locale = std::setlocale(LC_ALL, nullptr);
    state_->locale = locale != nullptr ? locale : "C";
    if (QCoreApplication::instance() == nullptr) {
        state_->application = std::make_unique<QApplication>(g_argc, g_argv);
    }
}

ApplicationScope::~ApplicationScope() {
    if (state_->application != nullptr) {
        state_->application.reset();
        std::setlocale(LC_ALL, state_->locale.c_str());
    }
}

bool ApplicationScope::HasWidgets() const {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace kestrel::qt
