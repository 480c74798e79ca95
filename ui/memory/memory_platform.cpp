#include "ui/memory/memory_platform.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>

namespace kestrel {
namespace {

MemoryPlatform::Kind KindOf(ControlClass controlClass, std::uint32_t styles) {
    switch (controlClass) {
        case ControlClass::kStatic:
            return MemoryPlatform::Kind::kStatic;
        case ControlClass::kButton:
            return (styles & kStyleGroupBox) != 0 ? MemoryPlatform::Kind::kStatic
                                                  : MemoryPlatform::Kind::kButton;
        case ControlClass::kEdit:
            return MemoryPlatform::Kind::kEdit;
        case ControlClass::kTrackbar:
            return MemoryPlatform::Kind::kTrackbar;
        case ControlClass::kListView:
            return MemoryPlatform::Kind::kList;
    }
    return MemoryPlatform::Kind::kStatic;
}

constexpr WParam kBackspace = 0x08;

}  // namespace

MemoryPlatform::MemoryPlatform() : previousPlatform_(SetPlatform(this)) {}

MemoryPlatform::~MemoryPlatform() {
    SetPlatform(previousPlatform_);
}

WindowHandle MemoryPlatform::Add(Window window) {
    window.handle = nextHandle_++;
    const WindowHandle handle = window.handle;
    windows_.emplace(handle, std::move(window));
    return handle;
}

DialogHandle MemoryPlatform::CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure,
                                          int left, int top) {
    Window dialog;
    dialog.kind = Kind::kDialog;
    dialog.text = dialogTemplate.caption;
    dialog.dialogProcedure = procedure;
    const Rect client = DialogUnitsToPixels(0, 0, dialogTemplate.width, dialogTemplate.height, kBaseUnits);
    dialog.rect = {left, top, left + client.right + kToolFrame.width,
                   top + client.bottom + kToolFrame.height};
    dialog.visible = true;
    const DialogHandle handle = Add(std::move(dialog));
    for (const ControlTemplate& item : dialogTemplate.controls) {
        Window control;
        control.kind = KindOf(item.controlClass, item.styles);
        control.parent = handle;
        control.id = item.id;
        control.className = item.className;
        control.text = item.text != nullptr ? item.text : L"";
        control.styles = item.styles;
        control.rect = DialogUnitsToPixels(item.x, item.y, item.width, item.height, kBaseUnits);
        control.visible = true;
        control.procedure = ControlProc;
        Add(std::move(control));
    }
    SendMessage(handle, kMsgInitDialog, 0, 0);
    return handle;
}

MemoryPlatform::Window* MemoryPlatform::Find(WindowHandle handle) {
    const auto found = windows_.find(handle);
    return found == windows_.end() ? nullptr : &found->second;
}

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

std::vector<WindowHandle> MemoryPlatform::WindowsOfKind(Kind kind) const {
    std::vector<WindowHandle> found;
    for (const auto& [handle, window] : windows_) {
        if (window.kind == kind) {
            found.push_back(handle);
        }
    }
    return found;
}

// The user.

void MemoryPlatform::Type(WindowHandle control, std::wstring_view characters) {
    for (const wchar_t c : characters) {
        SendMessage(control, kMsgKeyDown, static_cast<WParam>(c), 0);
        SendMessage(control, kMsgChar, static_cast<WParam>(c), 0);
        SendMessage(control, kMsgKeyUp, static_cast<WParam>(c), 0);
    }
}

void MemoryPlatform::KeyPress(WindowHandle control, WParam key) {
    SendMessage(control, kMsgKeyDown, key, 0);
    SendMessage(control, kMsgKeyUp, key, 0);
}

void MemoryPlatform::Paste(WindowHandle edit, std::wstring_view text) {
    Window* window = Find(edit);
    if (window != nullptr) {
        InsertText(*window, text);
        RaiseChange(*window);
    }
}

void MemoryPlatform::Select(WindowHandle edit, int start, int end) {
    Get(edit).selection = {start, end};
}

void MemoryPlatform::Click(DialogHandle dialog, int id) {
    SendMessage(dialog, kMsgCommand, MakeCommand(id, 0), static_cast<LParam>(GetDlgItem(dialog, id)));
}

void MemoryPlatform::DragTrackbar(WindowHandle trackbar, std::int32_t position) {
    Window& window = Get(trackbar);
    window.trackbar.SetPosition(position);
    SendMessage(window.parent, kMsgHScroll, 0, static_cast<LParam>(trackbar));
}

void MemoryPlatform::DoubleClickRow(WindowHandle list, int item) {
    const Window& window = Get(list);
    const Notification notification{list, window.id, kNotifyDoubleClick, item};
    SendMessage(window.parent, kMsgNotify, static_cast<WParam>(window.id),
                reinterpret_cast<LParam>(&notification));
}

bool MemoryPlatform::DragColumnDivider(WindowHandle list, int column) {
    const Notification notification{list, 0, kNotifyBeginTrack, column};
    return SendMessage(list, kMsgNotify, 0, reinterpret_cast<LParam>(&notification)) == 0;
}

void MemoryPlatform::MoveMouse(WindowHandle window, int x, int y) {
    SendMessage(window, kMsgMouseMove, 0, MakePointParam(x, y));
}

void MemoryPlatform::LeaveWindow(WindowHandle window) {
    Window* found = Find(window);
    if (found != nullptr && found->leaveRequested) {
        found->leaveRequested = false;
        SendMessage(window, kMsgMouseLeave, 0, 0);
    }
}

void MemoryPlatform::DoubleClick(WindowHandle window, int x, int y) {
    SendMessage(window, kMsgLButtonDblClk, 0, MakePointParam(x, y));
}

void MemoryPlatform::CloseBox(WindowHandle window) {
    SendMessage(window, kMsgClose, 0, 0);
}

// Controls' own behaviour.

LResult MemoryPlatform::ControlProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    auto& platform = static_cast<MemoryPlatform&>(CurrentPlatform());
    Window* control = platform.Find(window);
    if (control == nullptr || control->kind != Kind::kEdit || message != kMsgChar) {
        return platform.DefWindowProc(window, message, wParam, lParam);
    }
    if (wParam == kBackspace) {
        TextSelection& selection = control->selection;
        if (selection.start == selection.end && selection.start > 0) {
            --selection.start;
        }
        platform.InsertText(*control, L"");
        platform.RaiseChange(*control);
    } else if (wParam >= 0x20 && wParam != 0x7F) {
        auto c = static_cast<wchar_t>(wParam);
        if ((control->styles & kStyleUppercase) != 0) {
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        }
        platform.InsertText(*control, std::wstring_view(&c, 1));
        platform.RaiseChange(*control);
    }
    return 0;
}

void MemoryPlatform::InsertText(Window& edit, std::wstring_view text) {
    const int size = static_cast<int>(edit.text.size());
    const int start = std::clamp(std::min(edit.selection.start, edit.selection.end), 0, size);
    const int end = std::clamp(std::max(edit.selection.start, edit.selection.end), 0, size);
    edit.text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), text);
    const int caret = start + static_cast<int>(text.size());
    edit.selection = {caret, caret};
}

void MemoryPlatform::RaiseChange(const Window& edit) {
    SendMessage(edit.parent, kMsgCommand, MakeCommand(edit.id, kEditChange),
                static_cast<LParam>(edit.handle));
}

// Platform.

WindowHandle MemoryPlatform::GetDlgItem(DialogHandle dialog, int id) {
    for (const auto& [handle, window] : windows_) {
        if (window.parent == dialog && window.id == id && window.kind != Kind::kToolWindow &&
            window.kind != Kind::kTooltip && dialog != kNoWindow) {
            return handle;
        }
    }
    return kNoWindow;
}

WindowHandle MemoryPlatform::GetParent(WindowHandle window) {
    const Window* found = Find(window);
    return found == nullptr ? kNoWindow : found->parent;
}

WindowProc MemoryPlatform::SubclassWindow(WindowHandle control, WindowProc procedure) {
    Window* window = Find(control);
    if (window == nullptr) {
        return nullptr;
    }
    const WindowProc previous = window->procedure;
    window->procedure = procedure;
    return previous;
}

LResult MemoryPlatform::SendMessage(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    Window* found = Find(window);
    if (found == nullptr) {
        return 0;
    }
    if (found->kind == Kind::kDialog) {
        const bool handled = found->dialogProcedure(window, message, wParam, lParam);
        if (!handled && message == kMsgClose) {
            DestroyWindow(window);
        }
        return handled ? 1 : 0;
    }
    if (found->procedure == nullptr) {
        return DefWindowProc(window, message, wParam, lParam);
    }
    return found->procedure(window, message, wParam, lParam);
}

LResult MemoryPlatform::DefWindowProc(WindowHandle window, Message message, WParam, LParam) {
    if (message == kMsgClose) {
        DestroyWindow(window);
    }
    return 0;
}

void MemoryPlatform::DestroyWindow(WindowHandle window) {
    if (Find(window) == nullptr) {
        return;
    }
    // Owned top-level windows and tooltips go first, then the window itself, then its children.
    std::vector<WindowHandle> dependents;
    for (const auto& [handle, other] : windows_) {
        if (other.parent == window) {
            dependents.push_back(handle);
        }
    }
    std::stable_partition(dependents.begin(), dependents.end(), [this](WindowHandle handle) {
        const Kind kind = Get(handle).kind;
        return kind == Kind::kToolWindow || kind == Kind::kTooltip;
    });
    auto firstChild = std::find_if(dependents.begin(), dependents.end(), [this](WindowHandle handle) {
        const Kind kind = Get(handle).kind;
        return kind != Kind::kToolWindow && kind != Kind::kTooltip;
    });
    for (auto it = dependents.begin(); it != firstChild; ++it) {
        DestroyWindow(*it);
    }
    SendMessage(window, kMsgDestroy, 0, 0);
    for (auto it = firstChild; it != dependents.end(); ++it) {
        DestroyWindow(*it);
    }
    windows_.erase(window);
    destroyed_.push_back(window);
}

void MemoryPlatform::EndDialog(DialogHandle dialog, int result) {
    Window* window = Find(dialog);
    if (window != nullptr) {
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

Size MemoryPlatform::GetClientSize(WindowHandle window) {
    const Window* found = Find(window);
    if (found == nullptr) {
        return {};
    }
    const int width = found->rect.right - found->rect.left;
    const int height = found->rect.bottom - found->rect.top;
    if (found->kind == Kind::kToolWindow || found->kind == Kind::kDialog) {
        return {width - kToolFrame.width, height - kToolFrame.height};
    }
    return {width, height};
}

Point MemoryPlatform::ClientToScreen(WindowHandle window, Point point) {
    const Window* found = Find(window);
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
    found->selection = {0, 0};
    if (found->kind == Kind::kEdit) {
        RaiseChange(*found);
    }
}

int MemoryPlatform::GetWindowTextLength(WindowHandle window) {
    return static_cast<int>(GetWindowText(window).size());
}

TextSelection MemoryPlatform::GetSelection(WindowHandle edit) {
    const Window* found = Find(edit);
    return found == nullptr ? TextSelection{} : found->selection;
}

void MemoryPlatform::InsertColumn(WindowHandle list, int index, std::wstring_view title, int width) {
    Window* found = Find(list);
    if (found == nullptr || index < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(std::min(index, static_cast<int>(found->columns.size())));
    found->columns.insert(found->columns.begin() + static_cast<std::ptrdiff_t>(at), std::wstring(title));
    found->columnWidths.insert(found->columnWidths.begin() + static_cast<std::ptrdiff_t>(at), width);
}

int MemoryPlatform::GetItemCount(WindowHandle list) {
    const Window* found = Find(list);
    return found == nullptr ? 0 : static_cast<int>(found->rows.size());
}

int MemoryPlatform::InsertItem(WindowHandle list, int index, std::wstring_view text) {
    Window* found = Find(list);
    if (found == nullptr || index < 0) {
        return -1;
    }
    const int at = std::min(index, static_cast<int>(found->rows.size()));
    std::vector<std::wstring> row(std::max<std::size_t>(found->columns.size(), 1));
    row[0] = text;
    found->rows.insert(found->rows.begin() + at, std::move(row));
    return at;
}

void MemoryPlatform::SetItemText(WindowHandle list, int item, int subItem, std::wstring_view text) {
    Window* found = Find(list);
    if (found == nullptr || item < 0 || item >= static_cast<int>(found->rows.size()) || subItem < 0) {
        return;
    }
    auto& row = found->rows[static_cast<std::size_t>(item)];
    if (static_cast<std::size_t>(subItem) >= row.size()) {
        row.resize(static_cast<std::size_t>(subItem) + 1);
    }
    row[static_cast<std::size_t>(subItem)] = text;
}

std::wstring MemoryPlatform::GetItemText(WindowHandle list, int item, int subItem) {
    const Window* found = Find(list);
    if (found == nullptr || item < 0 || item >= static_cast<int>(found->rows.size()) || subItem < 0) {
        return {};
    }
    const auto& row = found->rows[static_cast<std::size_t>(item)];
    return static_cast<std::size_t>(subItem) < row.size() ? row[static_cast<std::size_t>(subItem)]
                                                          : std::wstring();
}

WindowHandle MemoryPlatform::CreateList(WindowHandle parent, int id, Rect rect) {
    if (Find(parent) == nullptr) {
        return kNoWindow;
    }
    Window list;
    list.kind = Kind::kList;
    list.parent = parent;
    list.id = id;
    list.className = L"SysListView32";
    list.rect = rect;
    list.visible = true;
    list.procedure = ControlProc;
    return Add(std::move(list));
}

void MemoryPlatform::SetTrackbarRange(WindowHandle trackbar, std::int32_t minimum, std::int32_t maximum) {
    if (Window* found = Find(trackbar)) {
        found->trackbar.SetRange(minimum, maximum);
    }
}

void MemoryPlatform::SetTrackbarMin(WindowHandle trackbar, std::int32_t minimum) {
    if (Window* found = Find(trackbar)) {
        found->trackbar.SetMinimum(minimum);
    }
}

void MemoryPlatform::SetTrackbarMax(WindowHandle trackbar, std::int32_t maximum) {
    if (Window* found = Find(trackbar)) {
        found->trackbar.SetMaximum(maximum);
    }
}

void MemoryPlatform::SetTrackbarPos(WindowHandle trackbar, std::int32_t position) {
    if (Window* found = Find(trackbar)) {
        found->trackbar.SetPosition(position);
    }
}

std::int32_t MemoryPlatform::GetTrackbarPos(WindowHandle trackbar) {
    const Window* found = Find(trackbar);
    return found == nullptr ? 0 : found->trackbar.position;
}

void MemoryPlatform::ErrorBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption) {
    errorBoxes.push_back({owner, std::wstring(text), std::wstring(caption)});
}

WindowHandle MemoryPlatform::CreateTooltip(WindowHandle owner, TooltipKind kind) {
    if (Find(owner) == nullptr) {
        return kNoWindow;
    }
    Window tooltip;
    tooltip.kind = Kind::kTooltip;
    tooltip.parent = owner;
    tooltip.className = L"tooltips_class32";
    tooltip.tooltip.kind = kind;
    return Add(std::move(tooltip));
}

bool MemoryPlatform::AddTool(WindowHandle tooltip, WindowHandle tool, std::wstring_view text) {
    Window* found = Find(tooltip);
    if (found == nullptr || found->kind != Kind::kTooltip) {
        return false;
    }
    found->tooltip.tools[tool] = text;
    return true;
}

void MemoryPlatform::SetToolText(WindowHandle tooltip, std::wstring_view text) {
    Window* found = Find(tooltip);
    if (found == nullptr || found->kind != Kind::kTooltip) {
        return;
    }
    for (auto& [tool, toolText] : found->tooltip.tools) {
        toolText = text;
    }
    tooltipEvents.push_back({TooltipEvent::kText, tooltip, std::wstring(text), 0, 0});
}

void MemoryPlatform::TrackActivate(WindowHandle tooltip, bool active) {
    Window* found = Find(tooltip);
    if (found == nullptr || found->kind != Kind::kTooltip) {
        return;
    }
    found->tooltip.active = active;
    tooltipEvents.push_back(
        {active ? TooltipEvent::kActivate : TooltipEvent::kDeactivate, tooltip, {}, 0, 0});
}

void MemoryPlatform::TrackPosition(WindowHandle tooltip, std::int16_t x, std::int16_t y) {
    Window* found = Find(tooltip);
    if (found == nullptr || found->kind != Kind::kTooltip) {
        return;
    }
    found->tooltip.x = x;
    found->tooltip.y = y;
    tooltipEvents.push_back({TooltipEvent::kPosition, tooltip, {}, x, y});
}

void MemoryPlatform::TrackMouseLeave(WindowHandle window) {
    if (Window* found = Find(window)) {
        found->leaveRequested = true;
    }
}

IconHandle MemoryPlatform::LoadIcon(int resourceId) {
    return resourceId > 0 ? nextIcon_++ : 0;
}

void MemoryPlatform::SetIcon(WindowHandle window, bool big, IconHandle icon) {
    if (Window* found = Find(window)) {
        found->icons[big ? 1 : 0] = icon;
    }
}

void MemoryPlatform::DestroyIcon(IconHandle icon) {
    destroyedIcons.push_back(icon);
}

void MemoryPlatform::RegisterClass(const WindowClass& windowClass) {
    const bool exists = std::any_of(registeredClasses.begin(), registeredClasses.end(),
                                    [&](const WindowClass& known) { return known.name == windowClass.name; });
    if (!exists) {
        registeredClasses.push_back(windowClass);
    }
}

WindowHandle MemoryPlatform::CreateToolWindow(const ToolWindowParams& params) {
    createdToolWindows.push_back(params);
    const auto found = std::find_if(registeredClasses.begin(), registeredClasses.end(),
                                    [&](const WindowClass& known) { return known.name == params.className; });
    if (found == registeredClasses.end() || createFailuresLeft > 0) {
        createFailuresLeft = std::max(0, createFailuresLeft - 1);
        return kNoWindow;
    }
    Window window;
    window.kind = Kind::kToolWindow;
    window.parent = params.owner;
    window.className = params.className;
    window.text = params.title;
    window.rect = params.outer;
    window.procedure = found->procedure;
    const WindowHandle handle = Add(std::move(window));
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
    repaints.push_back({window, found->text});
    if (found->kind == Kind::kToolWindow && found->visible) {
        SendMessage(window, kMsgPaint, 0, 0);
    }
}

DeviceContext MemoryPlatform::BeginPaint(WindowHandle window) {
    return static_cast<DeviceContext>(window);
}

void MemoryPlatform::EndPaint(WindowHandle, DeviceContext) {}

void MemoryPlatform::DrawDib(DeviceContext, int, int, const DibInfo& info, const void* bits) {
    paintedSize = {info.width, info.height};
    paintedPixels.assign(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height), 0);
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    for (int row = 0; row < info.height; ++row) {
        // Rows are stored bottom-up.
        const std::uint8_t* line = bytes + static_cast<std::size_t>(info.height - 1 - row) *
                                               static_cast<std::size_t>(info.bytesPerLine);
        for (int x = 0; x < info.width; ++x) {
            const std::uint8_t* pixel = line + static_cast<std::size_t>(x) * 4;
            paintedPixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(info.width) +
                          static_cast<std::size_t>(x)] =
                (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0];
        }
    }
}

}  // namespace kestrel
