#pragma once

#include <memory>
#include <string_view>

#include "ui/qt/application_scope.h"

namespace kestrel::qt {

// The exit code of kestrel and kestrel-host when no display can be opened.
inline constexpr int kExitNoDisplay = 3;

// The Qt application the dialogs need. Qt reports a platform it cannot start (no display to connect to, no
// usable platform plug-in) as a fatal error and aborts; here that ends the process instead with one line on
// stderr, "PROGRAM: no display can be opened (why)", and kExitNoDisplay. What Qt writes while it starts is
// held back, and written as usual once it has started.
std::unique_ptr<ApplicationScope> OpenDisplayOrExit(std::string_view program);

}  // namespace kestrel::qt
