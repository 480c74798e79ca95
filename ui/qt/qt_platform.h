#pragma once

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <string>

#include "ui/main_dialog_template.h"
#include "ui/platform.h"
#include "ui/trackbar_state.h"

class QPainter;

namespace kestrel::qt {

QString ToQString(std::wstring_view text);
std::wstring ToWString(const QString& text);

// The platform layer on Qt Widgets. Windows are widgets known by handle; controls get their input through the
// window procedures installed on them, as far as they have any.
class QtPlatform : public Platform {
  public:
    enum class Kind { kDialog, kStatic, kGroupBox, kButton, kEdit, kTrackbar, kList, kToolWindow, kTooltip };

    QtPlatform();
    ~QtPlatform() override;
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    // The platform of the running dialog, or null.
    static QtPlatform* Instance();

    // Builds the dialog from the template, owned by owner, runs procedure's kMsgInitDialog, shows it centred
    // on the screen and runs its modal loop until EndDialog; then destroys it with everything it owns.
    int RunModalDialog(const DialogTemplate& dialogTemplate, DialogProc procedure, QWidget* owner,
                       void (*running)(DialogHandle dialog));

    QWidget* Widget(WindowHandle window) const;
    WindowHandle HandleOf(const QWidget* widget) const;

    // Delivers a message to a window the way input does: returns true when the window's procedures let it
    // reach the control's own handling.
    bool DeliverToControl(WindowHandle window, Message message, WParam wParam, LParam lParam);
    // Notifications a control sends its dialog or parent window.
    void NotifyParent(WindowHandle control, std::int32_t code, std::int32_t item);
    void CommandToParent(WindowHandle control, std::uint16_t code);
    void TrackbarMoved(WindowHandle trackbar, int value);
    // The graph window's painting: the painter is the device context during kMsgPaint.
    void PaintWindow(WindowHandle window, QPainter& painter);
    // Pointer moves in client coordinates; outside the client area they count as leaving.
    void PointerMoved(WindowHandle window, QPoint client);
    void PointerLeft(WindowHandle window);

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
    struct Record {
        WindowHandle handle = kNoWindow;
        Kind kind = Kind::kStatic;
        QPointer<QWidget> widget;
        WindowHandle parent = kNoWindow;
        int id = -1;
        std::uint32_t styles = 0;
        WindowProc procedure = nullptr;
        DialogProc dialogProcedure = nullptr;
        TrackbarState trackbar;
        TooltipKind tooltipKind = TooltipKind::kHover;
        WindowHandle tool = kNoWindow;  // hover tooltip: the control it describes
        bool leaveRequested = false;
        bool pointerInside = false;
        bool ended = false;  // dialog: EndDialog has run
        IconHandle bigIcon = 0;
        IconHandle smallIcon = 0;
    };

    WindowHandle Register(Kind kind, QWidget* widget, WindowHandle parent, int id, std::uint32_t styles);
    Record* Find(WindowHandle window);
    const Record* Find(WindowHandle window) const;
    void BuildControl(const ControlTemplate& item, DialogHandle dialog, QWidget* dialogWidget,
                      BaseUnits base);
    void ConnectList(WindowHandle list);
    void ApplyTrackbar(Record& record);
    void ApplyIcons(Record& record);
    // What a control does with a message its procedures passed on.
    static LResult ControlDefaultProc(WindowHandle window, Message message, WParam wParam, LParam lParam);

    std::map<WindowHandle, Record> records_;
    QHash<const QWidget*, WindowHandle> handles_;
    std::map<std::wstring, WindowClass> classes_;
    std::map<IconHandle, QPixmap> icons_;
    WindowHandle nextHandle_ = 0x100;
    IconHandle nextIcon_ = 1;
    QPainter* painter_ = nullptr;
    bool reachedControl_ = false;
    Platform* previousPlatform_ = nullptr;
    QtPlatform* previousInstance_ = nullptr;
};

}  // namespace kestrel::qt
