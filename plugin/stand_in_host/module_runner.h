#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace kestrel::host {

// Loads the plug-in module at modulePath and runs it as the host does: init, and run(arg) when init answers
// PLUGIN_OK; then unloads it. Writes "skipped" when init answers PLUGIN_SKIP, and "jumpto 0x%08X" for every
// jump request the plug-in makes, as it arrives, one line each. False, with a message, when the module cannot
// be loaded, exports no descriptor, or exports one of another version than the host's (whose other fields are
// then not read). openDisplay, when given, runs just before run(arg) and what it returns is held until run
// has returned, before the module is unloaded: the window system the plug-in's dialog needs, asked for only
// when the dialog is going to open.
using DisplayOpener = std::function<std::shared_ptr<void>()>;
bool RunPluginModule(const std::string& modulePath, int arg, std::ostream& out, std::string& error,
                     const DisplayOpener& openDisplay = {});

}  // namespace kestrel::host
