/*
 * Creates a tool window in two steps: it registers a class named after the title, then asks the
 * platform for a window of that class.
 */
#include "ui/tool_window.h"

#include "ui/module_instance.h"
#include "ui/text_format.h"

namespace kestrel {

WindowHandle CreateToolWindow(WindowProc procedure, WindowHandle owner, const wchar_t* title, int x, int y,
                              int width, int height, void* createParam) {
    Platform& platform = CurrentPlatform();
    WindowClass windowClass;
    windowClass.name = FormatC(260, L"KESTREL-CLASS-%ls\n", title);
    windowClass.procedure = procedure;
    windowClass.instance = g_instance;
    windowClass.doubleClicks = true;
    platform.RegisterClass(windowClass);

    ToolWindowParams params;
    params.className = windowClass.name;
    params.title = title;
    params.owner = owner;
    // Left, top, right, bottom: x 10 and width 200 give a right edge of 210.
    params.outer = {x, y, x + width, y + height};
    params.createParam = createParam;
    return platform.CreateToolWindow(params);
}

}  // namespace kestrel
