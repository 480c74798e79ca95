#pragma once

#include <memory>

#include "ui/qt/application_scope.h"

namespace kestrel {

// kestrel's exit code when no display can be opened.
inline constexpr int kExitNoDisplay = 3;

// The Qt application the dialogs need. Qt reports a platform it cannot start (no display to connect to, no
// usable platform plug-in) as a fatal error and aborts; here that ends the process instead with one line on
// stderr and kExitNoDisplay. What Qt writes while it starts is held back, and written as usual once it has
// started.
std::unique_ptr<qt::ApplicationScope> OpenDisplayOrExit();

}  // namespace kestrel
