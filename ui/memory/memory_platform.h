#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main_dialog_template.h"
#include "ui/platform.h"
#include "ui/resource_ids.h"
#include "ui/trackbar_state.h"

namespace kestrel {

// The platform kept in memory, for tests: windows are records, input is simulated by the calls under "The
// user", and what reaches the screen (error boxes, windows, tooltips, repaints) is recorded.
class MemoryPlatform : public Platform {
  public:
    enum class Kind { kDialog, kStatic, kButton, kEdit, kTrackbar, kList, kTooltip, kToolWindow };

    struct Tooltip {
        TooltipKind kind = TooltipKind::kHover;
        std::map<WindowHandle, std::wstring> tools;  // tool -> text
        bool active = false;
        std::int16_t x = 0;
        std::int16_t y = 0;
    };

    struct Window {
        WindowHandle handle = kNoWindow;
        Kind kind = Kind::kStatic;
        WindowHandle parent = kNoWindow;  // the dialog of a control, the owner of a top-level window
        int id = kNoControlId;
        std::wstring className;
        std::wstring text;
        std::uint32_t styles = 0;
        Rect
            rect;  // top-level: outer rectangle on the screen; control: rectangle in the parent's client area
        bool visible = false;
        WindowProc procedure = nullptr;
        DialogProc dialogProcedure = nullptr;
        TextSelection selection;
        TrackbarState trackbar;
        std::vector<std::wstring> columns;
        std::vector<int> columnWidths;
        std::vector<std::vector<std::wstring>> rows;
        Tooltip tooltip;
        bool leaveRequested = false;
        std::map<int, IconHandle> icons;  // 1 big, 0 small
        int endResult = -1;               // dialog: EndDialog's result, -1 while running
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

    MemoryPlatform();
    ~MemoryPlatform() override;
    MemoryPlatform(const MemoryPlatform&) = delete;
    MemoryPlatform& operator=(const MemoryPlatform&) = delete;

    // Creates the dialog and its controls from the template at screen position (left, top) and sends
    // kMsgInitDialog.
    DialogHandle CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure, int left = 100,
                              int top = 100);

    // The user.
    void Type(WindowHandle control, std::wstring_view characters);  // one kMsgChar per character
    void KeyPress(WindowHandle control, WParam key);                // kMsgKeyDown, then kMsgKeyUp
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
    std::vector<WindowHandle> WindowsOfKind(Kind kind) const;
    std::vector<WindowHandle> ToolWindows() const { return WindowsOfKind(Kind::kToolWindow); }
    std::vector<WindowHandle> Tooltips() const { return WindowsOfKind(Kind::kTooltip); }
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

    // Platform.
    WindowHandle GetDlgItem(DialogHandle dialog, int id) override;
    WindowHandle GetParent(WindowHandle window) override;
    WindowProc SubclassWindow(WindowHandle control, WindowProc procedure) override;
    LResult SendMessage(WindowHandle window, Message message, WParam wParam, LParam lParam) override;
    LResult DefWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam) override;
    void DestroyWindow(WindowHandle window) override;
    void EndDialog(DialogHandle dialog, int result) override;
    Rect GetWindowRect(WindowHandle window) override;
    Size ToolWindowSizeForClient(Size client) override;
    Size GetClientSize(WindowHandle window) override;
    Point ClientToScreen(WindowHandle window, Point point) override;
    std::wstring GetWindowText(WindowHandle window) override;
    void SetWindowText(WindowHandle window, std::wstring_view text) override;
    int GetWindowTextLength(WindowHandle window) override;
    TextSelection GetSelection(WindowHandle edit) override;
    void InsertColumn(WindowHandle list, int index, std::wstring_view title, int width) override;
    int GetItemCount(WindowHandle list) override;
    int InsertItem(WindowHandle list, int index, std::wstring_view text) override;
    void SetItemText(WindowHandle list, int item, int subItem, std::wstring_view text) override;
    std::wstring GetItemText(WindowHandle list, int item, int subItem) override;
    WindowHandle CreateList(WindowHandle parent, int id, Rect rect) override;
    void SetTrackbarRange(WindowHandle trackbar, std::int32_t minimum, std::int32_t maximum) override;
    void SetTrackbarMin(WindowHandle trackbar, std::int32_t minimum) override;
    void SetTrackbarMax(WindowHandle trackbar, std::int32_t maximum) override;
    void SetTrackbarPos(WindowHandle trackbar, std::int32_t position) override;
    std::int32_t GetTrackbarPos(WindowHandle trackbar) override;
    void ErrorBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption) override;
    WindowHandle CreateTooltip(WindowHandle owner, TooltipKind kind) override;
    bool AddTool(WindowHandle tooltip, WindowHandle tool, std::wstring_view text) override;
    void SetToolText(WindowHandle tooltip, std::wstring_view text) override;
    void TrackActivate(WindowHandle tooltip, bool active) override;
    void TrackPosition(WindowHandle tooltip, std::int16_t x, std::int16_t y) override;
    void TrackMouseLeave(WindowHandle window) override;
    IconHandle LoadIcon(int resourceId) override;
    void SetIcon(WindowHandle window, bool big, IconHandle icon) override;
    void DestroyIcon(IconHandle icon) override;
    void RegisterClass(const WindowClass& windowClass) override;
    WindowHandle CreateToolWindow(const ToolWindowParams& params) override;
    void ShowWindow(WindowHandle window) override;
    void UpdateWindow(WindowHandle window) override;
    DeviceContext BeginPaint(WindowHandle window) override;
    void EndPaint(WindowHandle window, DeviceContext dc) override;
    void DrawDib(DeviceContext dc, int x, int y, const DibInfo& info, const void* bits) override;

  private:
    WindowHandle Add(Window window);
    // What an edit, list or other control does with a message no subclass took.
    static LResult ControlProc(WindowHandle window, Message message, WParam wParam, LParam lParam);
    void InsertText(Window& edit, std::wstring_view text);
    void RaiseChange(const Window& edit);

    std::map<WindowHandle, Window> windows_;
    std::vector<WindowHandle> destroyed_;
    WindowHandle nextHandle_ = 0x100;
    IconHandle nextIcon_ = 1;
    Platform* previousPlatform_ = nullptr;
};

}  // namespace kestrel
