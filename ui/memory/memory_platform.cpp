/*
 * Plays both the screen and the user for the UI code by storing a looks record per handle, next to
 * the window tree that WindowTable holds. Windows other than tooltips enter through Add, which
 * files both parts under one handle, and leave through Removed. Simulated input goes either
 * through SendMessage, so that a control's own procedure sees it, or straight to the parent as a
 * command or notification. Characters that reach ControlDefault edit the text through InsertText,
 * and the parent is then told with kEditChange. Output calls append to public vectors that a test
 * reads afterwards.
 */
#include "ui/memory/memory_platform.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>

namespace kestrel {
namespace {

WindowKind ControlKind(ControlClass controlClass, std::uint32_t styles) {
    switch (controlClass) {
        case ControlClass::kStatic:
            return WindowKind::kStatic;
        case ControlClass::kButton:
            // A group box is a button by class and differs only in its style bit, so the class
            // alone can't decide the kind.
            return (styles & kStyleGroupBox) != 0 ? WindowKind::kGroupBox : WindowKind::kButton;
        case ControlClass::kEdit:
            return WindowKind::kEdit;
        case ControlClass::kTrackbar:
            return WindowKind::kTrackbar;
        case ControlClass::kListView:
            return WindowKind::kList;
    }
    // Reached only by a value outside the enumerators; it is treated as a plain static.
    return WindowKind::kStatic;
}

constexpr WParam kBackspace = 0x08;
constexpr int kDialogLeft = 100;
constexpr int kDialogTop = 100;

}  // namespace

WindowHandle MemoryPlatform::Add(WindowKind kind, WindowHandle parent, int id, Window window, ListRows rows) {
    // The table issues the handle and the looks are stored under the same one, so KindOf and Find
    // speak of the same window.
    const WindowHandle handle = AddWindow(kind, parent, id, rows);
    windows_.emplace(handle, std::move(window));
    return handle;
}

DialogHandle MemoryPlatform::CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure) {
    Window dialog;
    dialog.text = dialogTemplate.caption;
    const Rect client = DialogUnitsToPixels(0, 0, dialogTemplate.width, dialogTemplate.height, kBaseUnits);
    // The converted rectangle starts at (0, 0), so right and bottom are the client's width and
    // height. A 300 x 200 client gives {100, 100, 408, 327}, from which GetClientSize gets 300 x
    // 200 back.
    dialog.rect = {kDialogLeft, kDialogTop, kDialogLeft + client.right + kToolFrame.width,
                   kDialogTop + client.bottom + kToolFrame.height};
    dialog.visible = true;
    const DialogHandle handle = Add(WindowKind::kDialog, kNoWindow, kNoControlId, std::move(dialog));
    SetDialogProcedure(handle, procedure);
    for (const ControlTemplate& item : dialogTemplate.controls) {
        Window control;
        control.className = item.className;
        // A control without text has a null pointer here, which a wstring can't be built from. The
        // text goes straight into the record, so filling an edit from the template sends no
        // kEditChange.
        control.text = item.text != nullptr ? item.text : L"";
        control.styles = item.styles;
        control.rect = DialogUnitsToPixels(item.x, item.y, item.width, item.height, kBaseUnits);
        control.visible = true;
        Add(ControlKind(item.controlClass, item.styles), handle, item.id, std::move(control));
    }
    // Must follow the loop and SetDialogProcedure: the procedure has to be in place to receive the
    // message, and it may look up any control.
    SendMessage(handle, kMsgInitDialog, 0, 0);
    return handle;
}

MemoryPlatform::Window* MemoryPlatform::Find(WindowHandle handle) {
    const auto found = windows_.find(handle);
    return found == windows_.end() ? nullptr : &found->second;
}

// For callers that need the window to exist: an unknown handle throws, where Find returns null.
// The reference holds until the window is removed, since adding to a map doesn't move its entries.
MemoryPlatform::Window& MemoryPlatform::Get(WindowHandle handle) {
    Window* window = Find(handle);
    if (window == nullptr) {
        throw std::out_of_range("no such window");
    }
    return *window;
}

std::wstring MemoryPlatform::Text(DialogHandle dialog, int id) {
    return GetWindowText(GetDlgItem(dialog, id));
}

std::vector<std::wstring> MemoryPlatform::ColumnTitles(WindowHandle list) const {
    std::vector<std::wstring> titles;
    if (const ReportRows* rows = RowsOf(list)) {
        for (const ReportRows::Column& column : rows->Columns()) {
            titles.push_back(column.title);
        }
    }
    return titles;
}

std::vector<int> MemoryPlatform::ColumnWidths(WindowHandle list) const {
    std::vector<int> widths;
    if (const ReportRows* rows = RowsOf(list)) {
        for (const ReportRows::Column& column : rows->Columns()) {
            widths.push_back(column.width);
        }
    }
    return widths;
}

std::vector<std::vector<std::wstring>> MemoryPlatform::Rows(WindowHandle list) {
    std::vector<std::vector<std::wstring>> rows;
    const ReportRows* report = RowsOf(list);
    if (report == nullptr) {
        return rows;
    }
    // At least one column is read, so a list without columns still yields the column 0 text of
    // each row.
    const int columns = std::max(static_cast<int>(report->Columns().size()), 1);
    for (int item = 0; item < GetItemCount(list); ++item) {
        std::vector<std::wstring>& row = rows.emplace_back();
        for (int column = 0; column < columns; ++column) {
            row.push_back(GetItemText(list, item, column));
        }
    }
    return rows;
}

// Once the record is gone, Find returns null for the handle and the getters here fall back to
// empty answers.
void MemoryPlatform::Removed(WindowHandle window) {
    windows_.erase(window);
    destroyed_.push_back(window);
}

// The user.

void MemoryPlatform::Type(WindowHandle control, std::wstring_view characters) {
    for (const wchar_t c : characters) {
        // Each character makes three messages, so "ab" sends six. They go through SendMessage,
        // which lets a subclassed control filter them; in an edit only kMsgChar changes the text.
        SendMessage(control, kMsgKeyDown, static_cast<WParam>(c), 0);
        SendMessage(control, kMsgChar, static_cast<WParam>(c), 0);
        SendMessage(control, kMsgKeyUp, static_cast<WParam>(c), 0);
    }
}

void MemoryPlatform::Paste(WindowHandle edit, std::wstring_view text) {
    if (Window* window = Find(edit)) {
        // Goes around SendMessage, so neither the control's own procedure nor the uppercase style
        // in ControlDefault touches the text.
        InsertText(*window, text);
        CommandToParent(edit, kEditChange);
    }
}

void MemoryPlatform::Select(WindowHandle edit, int start, int end) {
    // Stored as given, even reversed or past the end of the text; InsertText orders and clamps the
    // two when it uses them.
    Get(edit).selection = {start, end};
}

void MemoryPlatform::Click(DialogHandle dialog, int id) {
    CommandToParent(GetDlgItem(dialog, id), 0);
}

void MemoryPlatform::DragTrackbar(WindowHandle trackbar, std::int32_t position) {
    TrackbarMoved(trackbar, position);
}

void MemoryPlatform::DoubleClickRow(WindowHandle list, int item) {
    NotifyParent(list, kNotifyDoubleClick, item);
}

bool MemoryPlatform::DragColumnDivider(WindowHandle list, int column) {
    // Sent to the list itself rather than its parent, so a procedure installed on the list can
    // refuse the drag by returning nonzero. The notification may live on the stack because
    // SendMessage finishes before returning.
    const Notification notification{list, 0, kNotifyBeginTrack, column};
    return SendMessage(list, kMsgNotify, 0, reinterpret_cast<LParam>(&notification)) == 0;
}

void MemoryPlatform::MoveMouse(WindowHandle window, int x, int y) {
    // The point (5, 3) travels as 0x00030005. A coordinate of -1 arrives as 0xFFFF, so the
    // receiver must sign-extend the 16 bits to get it back.
    SendMessage(window, kMsgMouseMove, 0, MakePointParam(x, y));
}

void MemoryPlatform::LeaveWindow(WindowHandle window) {
    PointerLeft(window);
}

void MemoryPlatform::DoubleClick(WindowHandle window, int x, int y) {
    SendMessage(window, kMsgLButtonDblClk, 0, MakePointParam(x, y));
}

void MemoryPlatform::CloseBox(WindowHandle window) {
    SendMessage(window, kMsgClose, 0, 0);
}

// Controls' own behaviour.

LResult MemoryPlatform::ControlDefault(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    Window* control = Find(window);
    // Only a character sent to a known edit is handled below; the rest gets the table's default
    // treatment.
    if (control == nullptr || KindOf(window) != WindowKind::kEdit || message != kMsgChar) {
        return DefWindowProc(window, message, wParam, lParam);
    }
    if (wParam == kBackspace) {
        TextSelection& selection = control->selection;
        // With nothing selected, the character left of the caret is selected and then replaced by
        // nothing: "abc" with the caret at 2 becomes "ac" with the caret at 1. An existing
        // selection is deleted as it is. At position 0 the text stays the same, yet kEditChange is
        // still sent.
        if (selection.start == selection.end && selection.start > 0) {
            --selection.start;
        }
        InsertText(*control, L"");
        CommandToParent(window, kEditChange);
    } else if (wParam >= 0x20 && wParam != 0x7F) {
        // Control characters other than backspace, such as Enter (0x0D), don't get here and leave
        // the text alone.
        auto c = static_cast<wchar_t>(wParam);
        if ((control->styles & kStyleUppercase) != 0) {
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        }
        InsertText(*control, std::wstring_view(&c, 1));
        // Comes after the insertion so that the parent reads the new text. The handler may destroy
        // the edit, so control must not be used after this call.
        CommandToParent(window, kEditChange);
    }
    return 0;
}

// Replaces the selection and leaves the caret behind the new text. With "abcd", selection {3, 1}
// and "X", start is 1 and end is 3, giving "aXd" and the caret at 2. It notifies nobody; callers
// send kEditChange themselves.
void MemoryPlatform::InsertText(Window& edit, std::wstring_view text) {
    const int size = static_cast<int>(edit.text.size());
    const int start = std::clamp(std::min(edit.selection.start, edit.selection.end), 0, size);
    const int end = std::clamp(std::max(edit.selection.start, edit.selection.end), 0, size);
    edit.text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), text);
    const int caret = start + static_cast<int>(text.size());
    edit.selection = {caret, caret};
}

// Platform: what each window looks like.

void MemoryPlatform::EndDialog(DialogHandle dialog, int result) {
    Window* window = Find(dialog);
    if (window != nullptr && KindOf(dialog) == WindowKind::kDialog) {
        // The dialog is hidden, not removed, so its result and its controls' texts can still be
        // read afterwards.
        window->endResult = result;
        window->visible = false;
    }
}

Rect MemoryPlatform::GetWindowRect(WindowHandle window) {
    const Window* found = Find(window);
    return found == nullptr ? Rect{} : found->rect;
}

Size MemoryPlatform::ToolWindowSizeForClient(Size client) {
    return {client.width + kToolFrame.width, client.height + kToolFrame.height};
}

// Undoes ToolWindowSizeForClient for framed windows: 308 x 227 outside is 300 x 200 inside.
// Controls have no frame here, so their whole rectangle counts.
Size MemoryPlatform::GetClientSize(WindowHandle window) {
    const Window* found = Find(window);
    if (found == nullptr) {
        return {};
    }
    const int width = found->rect.right - found->rect.left;
    const int height = found->rect.bottom - found->rect.top;
    const WindowKind kind = KindOf(window);
    if (kind == WindowKind::kToolWindow || kind == WindowKind::kDialog) {
        return {width - kToolFrame.width, height - kToolFrame.height};
    }
    return {width, height};
}

Point MemoryPlatform::ClientToScreen(WindowHandle window, Point point) {
    const Window* found = Find(window);
    // The frame's width of 8 is 4 on each side; taking 4 for the bottom edge from its height of 27
    // leaves 23 above the client. For a window at (100, 100), client point (0, 0) is therefore
    // (104, 123).
    if (found == nullptr) {
        return point;
    }
    // The client area starts below the caption, inside the frame's left edge.
    return {found->rect.left + kToolFrame.width / 2 + point.x,
            found->rect.top + kToolFrame.height - kToolFrame.width / 2 + point.y};
}

std::wstring MemoryPlatform::GetWindowText(WindowHandle window) {
    const Window* found = Find(window);
    return found == nullptr ? std::wstring() : found->text;
}

void MemoryPlatform::SetWindowText(WindowHandle window, std::wstring_view text) {
    Window* found = Find(window);
    if (found == nullptr) {
        return;
    }
    found->text = text;
    // The old offsets could lie beyond the end of the new text.
    found->selection = {0, 0};
    if (KindOf(window) == WindowKind::kEdit) {
        // Sent even when the text is unchanged. A parent that sets this edit's text while handling
        // it is called again from inside its own handler, so it needs a guard.
        CommandToParent(window, kEditChange);
    }
}

TextSelection MemoryPlatform::GetSelection(WindowHandle edit) {
    const Window* found = Find(edit);
    return found == nullptr ? TextSelection{} : found->selection;
}

WindowHandle MemoryPlatform::CreateList(WindowHandle parent, int id, Rect rect, ListRows rows) {
    if (Find(parent) == nullptr) {
        return kNoWindow;
    }
    Window list;
    list.className = L"SysListView32";
    list.rect = rect;
    list.visible = true;
    return Add(WindowKind::kList, parent, id, std::move(list), rows);
}

void MemoryPlatform::RegisterClass(const WindowClass& windowClass) {
    // The check has to come before the base call, which would make the name known and keep it from
    // being recorded. A repeated name is listed once.
    if (FindClass(windowClass.name) == nullptr) {
        registeredClasses.push_back(windowClass);
    }
    WindowTable::RegisterClass(windowClass);
}

WindowHandle MemoryPlatform::CreateToolWindow(const ToolWindowParams& params) {
    // Recorded before the checks, so failed attempts are listed too.
    createdToolWindows.push_back(params);
    const WindowClass* windowClass = FindClass(params.className);
    if (windowClass == nullptr || createFailuresLeft > 0) {
        // With a count of 2, two calls fail (2 to 1, 1 to 0) and the third succeeds. A call with
        // an unknown class also uses one up, and max keeps the count from going below 0.
        createFailuresLeft = std::max(0, createFailuresLeft - 1);
        return kNoWindow;
    }
    Window window;
    window.className = params.className;
    window.text = params.title;
    window.rect = params.outer;
    const WindowHandle handle = Add(WindowKind::kToolWindow, params.owner, kNoControlId, std::move(window));
    // Must precede kMsgCreate, or the class's procedure would miss its creation parameter. The
    // looks record exists by now as well, so the handler can ask for the window's size.
    SetProcedure(handle, windowClass->procedure);
    SendMessage(handle, kMsgCreate, 0, reinterpret_cast<LParam>(params.createParam));
    return handle;
}

void MemoryPlatform::ShowWindow(WindowHandle window) {
    if (Window* found = Find(window)) {
        found->visible = true;
    }
}

void MemoryPlatform::UpdateWindow(WindowHandle window) {
    Window* found = Find(window);
    if (found == nullptr) {
        return;
    }
    // Each call for a known window is recorded, hidden or not, with the text copied before
    // painting starts. Only a visible tool window is painted, its handle doubling as the device
    // context.
    repaints.push_back({window, found->text});
    if (KindOf(window) == WindowKind::kToolWindow && found->visible) {
        Paint(window, static_cast<DeviceContext>(window));
    }
}

// Platform: what reaches the screen, recorded.

void MemoryPlatform::ErrorBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption) {
    errorBoxes.push_back({owner, std::wstring(text), std::wstring(caption)});
}

WindowHandle MemoryPlatform::CreateTooltip(WindowHandle owner, TooltipKind kind) {
    if (Find(owner) == nullptr) {
        return kNoWindow;
    }
    const WindowHandle tooltip = AddTooltip(owner, kind);
    // Tooltips don't pass through Add; indexing the map creates the record if there is none, so
    // that Find knows the handle.
    windows_[tooltip].className = L"tooltips_class32";
    return tooltip;
}

void MemoryPlatform::TooltipChanged(WindowHandle tooltip, TooltipChange change) {
    // The handle must belong to a tooltip, as the state is used without a null test. Text and
    // position are copied, so each event keeps the values of its own moment.
    const TooltipState& state = *TooltipOf(tooltip);
    switch (change) {
        case TooltipChange::kToolAdded:
            break;
        case TooltipChange::kText:
            tooltipEvents.push_back({TooltipEvent::kText, tooltip, state.text, 0, 0});
            break;
        case TooltipChange::kActivated:
            tooltipEvents.push_back({TooltipEvent::kActivate, tooltip, {}, 0, 0});
            break;
        case TooltipChange::kDeactivated:
            tooltipEvents.push_back({TooltipEvent::kDeactivate, tooltip, {}, 0, 0});
            break;
        case TooltipChange::kMoved:
            tooltipEvents.push_back({TooltipEvent::kPosition, tooltip, {}, state.x, state.y});
            break;
    }
}

IconHandle MemoryPlatform::LoadIcon(int resourceId) {
    // Each load gets a new handle, even for the same resource, so destroyedIcons can be matched to
    // single loads. An id of 0 or less gives 0, no icon.
    return resourceId > 0 ? nextIcon_++ : 0;
}

void MemoryPlatform::DestroyIcon(IconHandle icon) {
    destroyedIcons.push_back(icon);
}

void MemoryPlatform::DrawDib(DeviceContext, int, int, const DibInfo& info, const void* bits) {
    paintedSize = {info.width, info.height};
    // Each call replaces the previous picture; the target position is not kept.
    paintedPixels.assign(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height), 0);
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    for (int row = 0; row < info.height; ++row) {
        // Rows are stored bottom-up.
        const std::uint8_t* line = bytes + static_cast<std::size_t>(info.height - 1 - row) *
                                               static_cast<std::size_t>(info.bytesPerLine);
        // With a height of 3 and 8 bytes per line, the top row is read from offset 16. Stepping by
        // bytesPerLine allows for padding after the pixels. Bytes 0x10, 0x20, 0x30 become
        // 0x302010, and the fourth byte is ignored.
        for (int x = 0; x < info.width; ++x) {
            const std::uint8_t* pixel = line + static_cast<std::size_t>(x) * 4;
            paintedPixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(info.width) +
                          static_cast<std::size_t>(x)] =
                (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0];
        }
    }
}

}  // namespace kestrel
