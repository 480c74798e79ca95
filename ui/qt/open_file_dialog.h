#pragma once

#include <optional>
#include <string>

namespace kestrel::qt {

// Asks for an existing file with Qt's own (non-native) open-file dialog, without owner or title of its own:
// filters "Executable Files" (*.exe, *.dll in any letter case, the first selected) and "All Files". Returns
// the path in the file system's encoding, or nothing when the user cancels. Needs a QApplication.
std::optional<std::string> AskForFile();

}  // namespace kestrel::qt
