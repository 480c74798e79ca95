#pragma once

#include "ui/platform.h"

namespace kestrel {

// Registers the class "KESTREL-CLASS-<title>\n" for procedure (an existing class of that name is kept) and
// creates a hidden tool window of it, owned by owner, with the outer rectangle x, y, width, height in screen
// coordinates. The creation parameter reaches the procedure with kMsgCreate. kNoWindow when creation fails.
WindowHandle CreateToolWindow(WindowProc procedure, WindowHandle owner, const wchar_t* title, int x, int y,
                              int width, int height, void* createParam);

}  // namespace kestrel
