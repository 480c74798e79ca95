#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main_dialog_template.h"
#include "ui/resource_ids.h"
#include "ui/window_table.h"

namespace kestrel {

// The platform kept in memory, for tests: the window model is the shared table's, each window's looks are a
// record here, input is simulated by the calls under "The user", and what reaches the screen (error boxes,
// windows, tooltips, repaints) is recorded.
class MemoryPlatform : public WindowTable {
  public:
    struct Window {
        std::wstring className;
        std::wstring text;
        std::uint32_t styles = 0;
        // Top-level: outer rectangle on the screen; control: rectangle in the parent's client area.
        Rect rect;
        bool visible = false;
        TextSelection selection;
        int endResult = -1;  // dialog: EndDialog's result, -1 while running
    };

    struct ErrorBoxRecord {
        WindowHandle owner;
        std::wstring text;
        std::wstring caption;
    };
    struct TooltipEvent {
        enum Type { kActivate, kDeactivate, kText, kPosition };
        Type type;
        WindowHandle tooltip;
        std::wstring text;
        int x;
        int y;
    };
    struct Repaint {
        WindowHandle window;
        std::wstring text;  // the window's text when it was painted
    };

    // The frame a tool window adds to its client area.
    static constexpr Size kToolFrame = {8, 27};
    // The dialog's base units: a font of average width 6 and height 13.
    static constexpr BaseUnits kBaseUnits = {6, 13};

    MemoryPlatform() = default;

    // Creates the dialog and its controls from the template at screen position (100, 100) and sends
    // kMsgInitDialog.
    DialogHandle CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure) override;

    // The user.
    void Type(WindowHandle control, std::wstring_view characters);  // one kMsgChar per character
    void Paste(WindowHandle edit, std::wstring_view text);          // over the selection, unfiltered
    void Select(WindowHandle edit, int start, int end);
    void Click(DialogHandle dialog, int id);
    void DragTrackbar(WindowHandle trackbar, std::int32_t position);
    void DoubleClickRow(WindowHandle list, int item);
    // True when the list lets the divider be dragged.
    bool DragColumnDivider(WindowHandle list, int column);
    void MoveMouse(WindowHandle window, int x, int y);
    // The pointer leaves the window: kMsgMouseLeave when it was asked for.
    void LeaveWindow(WindowHandle window);
    void DoubleClick(WindowHandle window, int x, int y);
    void CloseBox(WindowHandle window);

    // Looking at the screen.
    Window* Find(WindowHandle handle);
    Window& Get(WindowHandle handle);
    std::wstring Text(DialogHandle dialog, int id);
    WindowHandle Control(DialogHandle dialog, int id) { return GetDlgItem(dialog, id); }
    std::vector<WindowHandle> ToolWindows() const { return WindowsOfKind(WindowKind::kToolWindow); }
    std::vector<WindowHandle> Tooltips() const { return WindowsOfKind(WindowKind::kTooltip); }
    // A list's column titles, and every row as the list would show it.
    std::vector<std::wstring> ColumnTitles(WindowHandle list) const;
    std::vector<int> ColumnWidths(WindowHandle list) const;
    std::vector<std::vector<std::wstring>> Rows(WindowHandle list);
    // Windows destroyed so far, in order.
    const std::vector<WindowHandle>& Destroyed() const { return destroyed_; }

    std::vector<ErrorBoxRecord> errorBoxes;
    std::vector<TooltipEvent> tooltipEvents;
    std::vector<Repaint> repaints;
    std::vector<ToolWindowParams> createdToolWindows;
    std::vector<WindowClass> registeredClasses;
    std::vector<IconHandle> destroyedIcons;
    // The bitmap last copied by DrawDib, top row first, one 0xRRGGBB value per pixel.
    std::vector<std::uint32_t> paintedPixels;
    Size paintedSize;
    int createFailuresLeft = 0;  // tool windows that fail to be created before the next succeeds

    // Platform: what each window looks like.
    void EndDialog(DialogHandle dialog, int result) override;
    Rect GetWindowRect(WindowHandle window) override;
    Size ToolWindowSizeForClient(Size client) override;
    Size GetClientSize(WindowHandle window) override;
    Point ClientToScreen(WindowHandle window, Point point) override;
    std::wstring GetWindowText(WindowHandle window) override;
    void SetWindowText(WindowHandle window, std::wstring_view text) override;
    TextSelection GetSelection(WindowHandle edit) override;
    WindowHandle CreateList(WindowHandle parent, int id, Rect rect, ListRows rows) override;
    void RegisterClass(const WindowClass& windowClass) override;
    WindowHandle CreateToolWindow(const ToolWindowParams& params) override;
    void ShowWindow(WindowHandle window) override;
    void UpdateWindow(WindowHandle window) override;

    // Platform: what reaches the screen, recorded.
    void ErrorBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption) override;
    WindowHandle CreateTooltip(WindowHandle owner, TooltipKind kind) override;
    IconHandle LoadIcon(int resourceId) override;
    void DestroyIcon(IconHandle icon) override;
    void DrawDib(DeviceContext dc, int x, int y, const DibInfo& info, const void* bits) override;

  private:
    WindowHandle Add(WindowKind kind, WindowHandle parent, int id, Window window,
                     ListRows rows = ListRows::kStored);
    // An edit types what reaches it; every other control does nothing of its own.
    LResult ControlDefault(WindowHandle window, Message message, WParam wParam, LParam lParam) override;
    void Removed(WindowHandle window) override;
    void TooltipChanged(WindowHandle tooltip, TooltipChange change) override;
    void InsertText(Window& edit, std::wstring_view text);

    std::map<WindowHandle, Window> windows_;
    std::vector<WindowHandle> destroyed_;
    IconHandle nextIcon_ = 1;
};

}  // namespace kestrel
