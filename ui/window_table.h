#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/main_dialog_template.h"
#include "ui/platform.h"
#include "ui/report_rows.h"
#include "ui/resource_ids.h"
#include "ui/trackbar_state.h"

namespace kestrel {

enum class WindowKind {
    kDialog,
    kStatic,
    kGroupBox,
    kButton,
    kEdit,
    kTrackbar,
    kList,
    kToolWindow,
    kTooltip
};

// A tooltip's tools and, for a tracking tip, whether it shows and where.
struct TooltipState {
    TooltipKind kind = TooltipKind::kHover;
    std::map<WindowHandle, std::wstring> tools;  // tool -> text
    std::wstring text;                           // the text last given
    bool active = false;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// The window model, written once for every platform: handles, a dialog's controls by id, subclass chains,
// message dispatch, what an unhandled close does, the order in which a window and what it owns go away,
// window classes, and the state of trackbars and lists. A platform derives from it and adds only what is its
// own: widgets and their events, or records of what reached the screen and simulated input. It becomes the
// current platform while it lives.
//
// The rules (tests/ui/platform_contract_test.cpp holds every platform to them):
// - Handles are never reused. A destroyed window's handle finds nothing; messages to it return 0 and reach
//   no procedure; destroying it again does nothing.
// - GetDlgItem finds a dialog's controls only, not the tool windows and tooltips it owns.
// - A dialog's messages go to its dialog procedure, which returns whether it handled them; a dialog cannot be
//   subclassed. A control's or tool window's go to its newest procedure, which passes on what it does not
//   handle to the one it replaced.
// - kMsgClose that no procedure handles destroys the window; a dialog ends only through EndDialog.
// - DestroyWindow: first the top-level windows and tooltips the window owns, then kMsgDestroy to the window
//   (its controls can still be found), then its controls, each in creation order; then it is gone. A window
//   being destroyed is not destroyed again by what its kMsgDestroy does.
class WindowTable : public Platform {
  public:
    WindowTable();
    ~WindowTable() override;
    WindowTable(const WindowTable&) = delete;
    WindowTable& operator=(const WindowTable&) = delete;

    // Builds a dialog and its controls from the template and sends kMsgInitDialog; not shown yet.
    virtual DialogHandle CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure) = 0;

    bool Exists(WindowHandle window) const { return Find(window) != nullptr; }
    WindowKind KindOf(WindowHandle window) const;
    std::vector<WindowHandle> WindowsOfKind(WindowKind kind) const;
    // A trackbar's range and position, a list's columns and rows; null for another window.
    const TrackbarState* TrackbarOf(WindowHandle trackbar) const;
    const ReportRows* RowsOf(WindowHandle list) const;
    const TooltipState* TooltipOf(WindowHandle tooltip) const;
    // A window's icons: 1 big, 0 small; null for no window.
    const std::map<int, IconHandle>* IconsOf(WindowHandle window) const;

    // Platform: the window model.
    WindowHandle GetDlgItem(DialogHandle dialog, int id) override;
    WindowHandle GetParent(WindowHandle window) override;
    WindowProc SubclassWindow(WindowHandle control, WindowProc procedure) override;
    LResult SendMessage(WindowHandle window, Message message, WParam wParam, LParam lParam) override;
    LResult DefWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam) override;
    void DestroyWindow(WindowHandle window) override;
    void RegisterClass(const WindowClass& windowClass) override;
    int GetWindowTextLength(WindowHandle window) override;
    void TrackMouseLeave(WindowHandle window) override;
    void SetTrackbarRange(WindowHandle trackbar, std::int32_t minimum, std::int32_t maximum) override;
    void SetTrackbarMin(WindowHandle trackbar, std::int32_t minimum) override;
    void SetTrackbarMax(WindowHandle trackbar, std::int32_t maximum) override;
    void SetTrackbarPos(WindowHandle trackbar, std::int32_t position) override;
    std::int32_t GetTrackbarPos(WindowHandle trackbar) override;
    void InsertColumn(WindowHandle list, int index, std::wstring_view title, int width) override;
    int GetItemCount(WindowHandle list) override;
    int InsertItem(WindowHandle list, int index, std::wstring_view text) override;
    void SetItemText(WindowHandle list, int item, int subItem, std::wstring_view text) override;
    void SetItemCount(WindowHandle list, int count) override;
    // Stored rows give their text; a list whose parent keeps the rows asks it (kNotifyGetCellText).
    std::wstring GetItemText(WindowHandle list, int item, int subItem) override;
    // A tool must be a window; a tooltip's text is every tool's.
    bool AddTool(WindowHandle tooltip, WindowHandle tool, std::wstring_view text) override;
    void SetToolText(WindowHandle tooltip, std::wstring_view text) override;
    void TrackActivate(WindowHandle tooltip, bool active) override;
    void TrackPosition(WindowHandle tooltip, std::int16_t x, std::int16_t y) override;
    void SetIcon(WindowHandle window, bool big, IconHandle icon) override;
    // The device context of the kMsgPaint being handled for the window, else 0.
    DeviceContext BeginPaint(WindowHandle window) override;
    void EndPaint(WindowHandle window, DeviceContext dc) override;

  protected:
    // What changed in a list, for a platform that shows it.
    struct ListChange {
        enum Type { kColumnInserted, kRowsInserted, kRowsRemoved, kTextChanged };
        Type type;
        int first;  // column or row
        int count;  // rows
        int subItem;
    };

    // A new window; controls and tool windows start with ControlProc as their procedure. A list gets rows.
    WindowHandle AddWindow(WindowKind kind, WindowHandle parent, int id, ListRows rows = ListRows::kStored);
    WindowHandle AddTooltip(WindowHandle owner, TooltipKind kind);
    void SetDialogProcedure(DialogHandle dialog, DialogProc procedure);
    void SetProcedure(WindowHandle window, WindowProc procedure);
    const WindowClass* FindClass(const std::wstring& name) const;
    // Forgets a window the platform has lost by other means, without any message.
    void Forget(WindowHandle window);

    // Input, as every platform delivers it.
    void CommandToParent(WindowHandle control, std::uint16_t code);
    // Returns the parent's answer.
    LResult NotifyParent(WindowHandle control, std::int32_t code, std::int32_t item);
    void TrackbarMoved(WindowHandle trackbar, std::int32_t position);
    // The pointer has left the window: one kMsgMouseLeave when TrackMouseLeave asked for it.
    void PointerLeft(WindowHandle window);
    // Sends kMsgPaint, during which BeginPaint gives dc.
    void Paint(WindowHandle window, DeviceContext dc);

    // The window is leaving the table, after its kMsgDestroy and its controls'; still found during the call.
    virtual void Removed(WindowHandle window) = 0;
    virtual void TrackbarChanged(WindowHandle) {}
    virtual void ListChanged(WindowHandle, const ListChange&) {}
    enum class TooltipChange { kToolAdded, kText, kActivated, kDeactivated, kMoved };
    virtual void TooltipChanged(WindowHandle, TooltipChange) {}
    virtual void IconsChanged(WindowHandle) {}
    // What a control does itself with a message its procedures passed on.
    virtual LResult ControlDefault(WindowHandle window, Message message, WParam wParam, LParam lParam);

  private:
    struct Entry {
        WindowKind kind = WindowKind::kStatic;
        WindowHandle parent = kNoWindow;
        int id = kNoControlId;
        WindowProc procedure = nullptr;
        DialogProc dialogProcedure = nullptr;
        bool destroying = false;
        bool leaveRequested = false;
        TrackbarState trackbar;
        std::unique_ptr<ReportRows> rows;
        std::unique_ptr<TooltipState> tooltip;
        std::map<int, IconHandle> icons;
    };

    // The first procedure of every control and tool window: the platform's ControlDefault.
    static LResult ControlProc(WindowHandle window, Message message, WParam wParam, LParam lParam);
    Entry* Find(WindowHandle window);
    const Entry* Find(WindowHandle window) const;
    Entry* FindList(WindowHandle list);
    Entry* FindTrackbar(WindowHandle trackbar);
    TooltipState* FindTooltip(WindowHandle tooltip);

    std::map<WindowHandle, Entry> entries_;
    std::map<std::wstring, WindowClass> classes_;
    WindowHandle nextHandle_ = 0x100;
    WindowHandle painting_ = kNoWindow;
    DeviceContext paintDc_ = 0;
    Platform* previousPlatform_ = nullptr;
};

}  // namespace kestrel
