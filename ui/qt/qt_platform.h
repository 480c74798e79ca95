#pragma once

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <string>

#include "ui/main_dialog_template.h"
#include "ui/window_table.h"

class QPainter;
class QTableView;

namespace kestrel::qt {

QString ToQString(std::wstring_view text);
std::wstring ToWString(const QString& text);

// The platform layer on Qt Widgets. The window model is the shared table's; each window here is a widget,
// and the widgets' events come in as the table's messages.
class QtPlatform : public WindowTable {
  public:
    QtPlatform();
    ~QtPlatform() override;

    // The platform of the running dialog, or null.
    static QtPlatform* Instance();

    // Builds the dialog from the template, not shown, and runs procedure's kMsgInitDialog (whose answer
    // says whether the first tab stop gets the focus). The dialog is owned by owner when that is not null.
    DialogHandle CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure) override;
    DialogHandle CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure, QWidget* owner);
    // CreateDialog, then shows the dialog centred on the screen and runs its modal loop until EndDialog;
    // then destroys it with everything it owns.
    int RunModalDialog(const DialogTemplate& dialogTemplate, DialogProc procedure, QWidget* owner,
                       void (*running)(DialogHandle dialog));

    QWidget* Widget(WindowHandle window) const;
    WindowHandle HandleOf(const QWidget* widget) const;

    // Delivers a message to a window the way input does: returns true when the window's procedures let it
    // reach the control's own handling.
    bool DeliverToControl(WindowHandle window, Message message, WParam wParam, LParam lParam);
    // Input from the widgets.
    using WindowTable::CommandToParent;
    using WindowTable::NotifyParent;
    using WindowTable::PointerLeft;
    using WindowTable::TrackbarMoved;
    // The graph window's painting: the painter is the device context during kMsgPaint.
    void PaintWindow(WindowHandle window, QPainter& painter);
    // Pointer moves in client coordinates; outside the client area they count as leaving.
    void PointerMoved(WindowHandle window, QPoint client);

    // Windows.
    void EndDialog(DialogHandle dialog, int result) override;
    Rect GetWindowRect(WindowHandle window) override;
    Size ToolWindowSizeForClient(Size client) override;
    Size GetClientSize(WindowHandle window) override;
    Point ClientToScreen(WindowHandle window, Point point) override;
    WindowHandle CreateToolWindow(const ToolWindowParams& params) override;
    void ShowWindow(WindowHandle window) override;
    void UpdateWindow(WindowHandle window) override;
    void ErrorBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption) override;

    // Texts, in labels, edits, buttons and captions.
    std::wstring GetWindowText(WindowHandle window) override;
    void SetWindowText(WindowHandle window, std::wstring_view text) override;
    TextSelection GetSelection(WindowHandle edit) override;

    // A table view over the list's rows (ReportListModel).
    WindowHandle CreateList(WindowHandle parent, int id, Rect rect, ListRows rows) override;

    // Tooltips: a hover tip is its tool's tooltip text; a tracking tip is a window of its own.
    WindowHandle CreateTooltip(WindowHandle owner, TooltipKind kind) override;

    // Icons from the resources, set as the window's icon.
    IconHandle LoadIcon(int resourceId) override;
    void DestroyIcon(IconHandle icon) override;

    // Painting with the QPainter of the paint event, the device context.
    void DrawDib(DeviceContext dc, int x, int y, const DibInfo& info, const void* bits) override;

  private:
    struct Record {
        QPointer<QWidget> widget;
        bool ended = false;  // dialog: EndDialog has run
    };

    WindowHandle Register(WindowKind kind, QWidget* widget, WindowHandle parent, int id,
                          ListRows rows = ListRows::kStored);
    void Attach(WindowHandle window, QWidget* widget);
    Record* Find(WindowHandle window);
    const Record* Find(WindowHandle window) const;
    QTableView* NewReportList(QWidget* parent, WindowHandle* handle, WindowHandle parentHandle, int id,
                              ListRows rows);
    void BuildControl(const ControlTemplate& item, DialogHandle dialog, QWidget* dialogWidget,
                      BaseUnits base);
    LResult ControlDefault(WindowHandle window, Message message, WParam wParam, LParam lParam) override;
    void Removed(WindowHandle window) override;
    void TrackbarChanged(WindowHandle trackbar) override;
    void ListChanged(WindowHandle list, const ListChange& change) override;
    void TooltipChanged(WindowHandle tooltip, TooltipChange change) override;
    void IconsChanged(WindowHandle window) override;

    std::map<WindowHandle, Record> records_;
    QHash<const QWidget*, WindowHandle> handles_;
    std::map<IconHandle, QPixmap> icons_;
    IconHandle nextIcon_ = 1;
    bool reachedControl_ = false;
    QtPlatform* previousInstance_ = nullptr;
};

}  // namespace kestrel::qt
