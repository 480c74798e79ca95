#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

// The screen as the UI logic sees it: windows by handle, their texts, lists, trackbars, tooltips, painting.
// The dialog, graph window and results window are written against this interface only; one implementation
// draws with Qt Widgets, another keeps everything in memory for tests.

// A window or control. Handles are never reused within a process, so a stale one finds nothing. 0 is none.
using WindowHandle = std::uintptr_t;
inline constexpr WindowHandle kNoWindow = 0;
using DialogHandle = WindowHandle;

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

enum Message : std::uint32_t {
    kMsgCreate,         // lParam: the creation parameter given to CreateWindow
    kMsgDestroy,        // the window is going away; its handle is still valid during the call
    kMsgClose,          // close box, system menu, or a request by the program
    kMsgPaint,          // paint the client area now (between BeginPaint and EndPaint)
    kMsgInitDialog,     // dialog procedures only: the controls exist, nothing is shown yet
    kMsgCommand,        // wParam: control id in the low 16 bits, notification code in the high 16 bits
    kMsgNotify,         // wParam: control id; lParam: const Notification*
    kMsgHScroll,        // lParam: the trackbar whose position the user moved
    kMsgChar,           // wParam: the character typed (one UTF-16 or UTF-32 code unit)
    kMsgKeyDown,        // wParam: key code (the platform's own)
    kMsgKeyUp,          // wParam: key code
    kMsgMouseMove,      // lParam: client x in the low 16 bits, client y in the next 16 bits
    kMsgMouseLeave,     // once after TrackMouseLeave, when the pointer has left the client area
    kMsgLButtonDblClk,  // lParam as kMsgMouseMove
    kMsgApp = 0x8000,   // the first value a window may give a message of its own
};

inline constexpr std::uint16_t kEditChange = 0x300;  // kMsgCommand notification: an edit's text changed

// kMsgNotify codes.
inline constexpr std::int32_t kNotifyDoubleClick = -3;   // item: the row hit, or -1 for none
inline constexpr std::int32_t kNotifyBeginTrack = -326;  // a column divider is about to be dragged
// To the parent of a list whose rows it keeps: put the text of cell (item, subItem) into *text.
inline constexpr std::int32_t kNotifyGetCellText = -177;

struct Notification {
    WindowHandle from = kNoWindow;
    std::int32_t idFrom = 0;
    std::int32_t code = 0;
    std::int32_t item = -1;
    std::int32_t subItem = 0;      // kNotifyGetCellText
    std::wstring* text = nullptr;  // kNotifyGetCellText: where the answer goes
};

inline std::uint16_t LowWord(std::uintptr_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}
inline std::uint16_t HighWord(std::uintptr_t value) {
    return static_cast<std::uint16_t>((value >> 16) & 0xFFFF);
}
inline WParam MakeCommand(int id, std::uint16_t code) {
    return (static_cast<WParam>(code) << 16) | (static_cast<WParam>(id) & 0xFFFF);
}
// Client coordinates of a mouse message, each cut to 16 bits.
inline LParam MakePointParam(int x, int y) {
    const auto low = static_cast<std::uint32_t>(x) & 0xFFFF;
    const auto high = static_cast<std::uint32_t>(y) & 0xFFFF;
    return static_cast<LParam>((high << 16) | low);
}

// A window procedure. Messages a procedure does not handle go to its previous procedure (subclassed
// controls) or to Platform::DefWindowProc (windows of a registered class).
using WindowProc = LResult (*)(WindowHandle window, Message message, WParam wParam, LParam lParam);
// A dialog procedure: returns true for a message it handled.
using DialogProc = bool (*)(DialogHandle dialog, Message message, WParam wParam, LParam lParam);

struct Point {
    int x = 0;
    int y = 0;
};
struct Size {
    int width = 0;
    int height = 0;
};
// left, top inclusive; right, bottom one past.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
struct TextSelection {
    int start = 0;
    int end = 0;
};

// A window class: the procedure and looks shared by the windows created under its name.
struct WindowClass {
    std::wstring name;
    WindowProc procedure = nullptr;
    void* instance = nullptr;  // the module the class belongs to
    bool doubleClicks = true;  // double-clicks arrive as kMsgLButtonDblClk
};

// A top-level tool window: small caption with a close box, no sizing frame, owned by owner (kept above it,
// destroyed with it), not shown until ShowWindow. Position and size are the outer rectangle in screen
// coordinates.
struct ToolWindowParams {
    std::wstring className;
    std::wstring title;
    WindowHandle owner = kNoWindow;
    Rect outer;
    void* createParam = nullptr;  // lParam of kMsgCreate
};

// Where a report list's rows live.
enum class ListRows {
    kStored,     // the list keeps each cell's text
    kAskParent,  // the list keeps only the number of rows and asks its parent for each text it shows
};

enum class TooltipKind {
    kHover,     // shows a tool's text while the pointer rests on the tool
    kTracking,  // shown, moved and hidden by the program; topmost; text shown as is
};

// A 32-bit device-independent bitmap, rows bottom-up, pixels as blue, green, red, unused.
struct DibInfo {
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
};

using DeviceContext = std::uintptr_t;
using IconHandle = std::uintptr_t;

class Platform {
  public:
    virtual ~Platform() = default;

    // Windows and controls.
    virtual WindowHandle GetDlgItem(DialogHandle dialog, int id) = 0;
    virtual WindowHandle GetParent(WindowHandle window) = 0;
    // Installs procedure as the control's window procedure and returns the one it replaces.
    virtual WindowProc SubclassWindow(WindowHandle control, WindowProc procedure) = 0;
    // Calls the window's current procedure (or, for a dialog, its dialog procedure) at once.
    virtual LResult SendMessage(WindowHandle window, Message message, WParam wParam, LParam lParam) = 0;
    virtual LResult DefWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam) = 0;
    // Sends kMsgDestroy, then removes the window (and its children); nothing for an unknown handle.
    virtual void DestroyWindow(WindowHandle window) = 0;
    // Ends a modal dialog with the result; its run returns once the current message has been handled.
    virtual void EndDialog(DialogHandle dialog, int result) = 0;
    virtual Rect GetWindowRect(WindowHandle window) = 0;
    // The outer size of a tool window whose client area has the given size.
    virtual Size ToolWindowSizeForClient(Size client) = 0;
    virtual Size GetClientSize(WindowHandle window) = 0;
    virtual Point ClientToScreen(WindowHandle window, Point point) = 0;

    // Texts. Setting an edit's text sends kMsgCommand with kEditChange to its dialog before returning.
    virtual std::wstring GetWindowText(WindowHandle window) = 0;
    virtual void SetWindowText(WindowHandle window, std::wstring_view text) = 0;
    virtual int GetWindowTextLength(WindowHandle window) = 0;
    virtual TextSelection GetSelection(WindowHandle edit) = 0;

    // Report lists (gridlines and whole-row selection).
    virtual void InsertColumn(WindowHandle list, int index, std::wstring_view title, int width) = 0;
    virtual int GetItemCount(WindowHandle list) = 0;
    // Inserts a row with text in column 0 (stored rows only); returns its index, or -1.
    virtual int InsertItem(WindowHandle list, int index, std::wstring_view text) = 0;
    virtual void SetItemText(WindowHandle list, int item, int subItem, std::wstring_view text) = 0;
    virtual std::wstring GetItemText(WindowHandle list, int item, int subItem) = 0;
    // A report list as a child control with an id.
    virtual WindowHandle CreateList(WindowHandle parent, int id, Rect rect, ListRows rows) = 0;
    // The number of rows of a list whose parent keeps them (ListRows::kAskParent).
    virtual void SetItemCount(WindowHandle list, int count) = 0;

    // Trackbars. Positions are signed 32-bit; a position is clamped to the range when it is set.
    virtual void SetTrackbarRange(WindowHandle trackbar, std::int32_t minimum, std::int32_t maximum) = 0;
    virtual void SetTrackbarMin(WindowHandle trackbar, std::int32_t minimum) = 0;
    virtual void SetTrackbarMax(WindowHandle trackbar, std::int32_t maximum) = 0;
    virtual void SetTrackbarPos(WindowHandle trackbar, std::int32_t position) = 0;
    virtual std::int32_t GetTrackbarPos(WindowHandle trackbar) = 0;

    // A modal message box with an error icon and one OK button, owned by owner.
    virtual void ErrorBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption) = 0;

    // Tooltips. AddTool attaches text to tool (a control, or the window itself for a tracking tip).
    virtual WindowHandle CreateTooltip(WindowHandle owner, TooltipKind kind) = 0;
    virtual bool AddTool(WindowHandle tooltip, WindowHandle tool, std::wstring_view text) = 0;
    virtual void SetToolText(WindowHandle tooltip, std::wstring_view text) = 0;
    virtual void TrackActivate(WindowHandle tooltip, bool active) = 0;
    // Puts the tracking tip's top-left corner at the screen point.
    virtual void TrackPosition(WindowHandle tooltip, std::int16_t x, std::int16_t y) = 0;
    // Asks for one kMsgMouseLeave when the pointer leaves the window's client area.
    virtual void TrackMouseLeave(WindowHandle window) = 0;

    // Icons from the resource set, and a window's big (title bar, task switcher) and small icons.
    virtual IconHandle LoadIcon(int resourceId) = 0;
    virtual void SetIcon(WindowHandle window, bool big, IconHandle icon) = 0;
    virtual void DestroyIcon(IconHandle icon) = 0;

    // Tool windows. Registering a name that exists keeps the existing class.
    virtual void RegisterClass(const WindowClass& windowClass) = 0;
    // Sends kMsgCreate before returning; kNoWindow when the class is unknown.
    virtual WindowHandle CreateToolWindow(const ToolWindowParams& params) = 0;
    virtual void ShowWindow(WindowHandle window) = 0;
    // Paints what needs painting now, without handling input.
    virtual void UpdateWindow(WindowHandle window) = 0;

    // Painting, during kMsgPaint.
    virtual DeviceContext BeginPaint(WindowHandle window) = 0;
    virtual void EndPaint(WindowHandle window, DeviceContext dc) = 0;
    // Copies the bitmap 1:1 with its top-left corner at the client point (x, y), shown upright.
    virtual void DrawDib(DeviceContext dc, int x, int y, const DibInfo& info, const void* bits) = 0;
};

// The platform the UI talks to; set by whoever runs the dialog.
Platform& CurrentPlatform();
// Returns the previous one.
Platform* SetPlatform(Platform* platform);

}  // namespace kestrel
