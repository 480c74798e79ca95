#include "ui/results_window.h"

#include <deque>
#include <string>

#include "core/entropy_file.h"
#include "ui/deliverable.h"
#include "ui/dialog_items.h"
#include "ui/field_reading.h"
#include "ui/main_dialog.h"
#include "ui/report_list.h"
#include "ui/resource_ids.h"
#include "ui/text_format.h"
#include "ui/tool_window.h"

namespace kestrel {
namespace {

// The scan's callbacks get no context, so the one results window's state lives here.
WindowHandle g_resultsWindow = kNoWindow;
WindowHandle g_resultList = kNoWindow;
DialogHandle g_progressTarget = kNoWindow;

// The list's rows: 16 bytes each, their texts formed only when the list shows or reads a cell. A scan may
// report tens of millions; a deque grows without copying them.
struct ResultRow {
    std::uint32_t address;
    std::uint32_t length;
    double entropy;
};
std::deque<ResultRow> g_results;

constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr ListColumn kColumns[] = {{L"#", 50}, {L"Address", 70}, {L"Length", 70}, {L"Entropy", 225}};

void ForgetResults() {
    std::deque<ResultRow>().swap(g_results);
}

// A row's cell as the list shows it: "#" counts from 1, the address and length in eight hexadecimal digits,
// the entropy with six decimals, each formatted into 128 characters.
std::wstring CellText(int row, int column) {
    if (row < 0 || static_cast<std::size_t>(row) >= g_results.size()) {
        return {};
    }
    const ResultRow& result = g_results[static_cast<std::size_t>(row)];
    switch (column) {
        case 0:
            return FormatC(128, L"%d", row + 1);
        case 1:
            return FormatC(128, L"%08X", static_cast<unsigned>(result.address));
        case 2:
            return FormatC(128, L"%08X", static_cast<unsigned>(result.length));
        case 3:
            return FormatC(128, L"%f", result.entropy);
        default:
            return {};
    }
}

void ShowProgress(std::int32_t percent) {
    SetStatusText(g_progressTarget, L"Analyzing in process, please wait... %d%%", static_cast<int>(percent));
    // Nothing else is painted until the scan returns, so the line is brought to the screen here.
    Platform& platform = CurrentPlatform();
    platform.UpdateWindow(platform.GetDlgItem(g_progressTarget, kStatusText));
}

}  // namespace

void OnDeepAnalyze(DialogHandle dialog) {
    Platform& platform = CurrentPlatform();
    if (g_resultsWindow != kNoWindow) {
        platform.SendMessage(g_resultsWindow, kMsgClose, 0, 0);
    }
    const std::uint32_t address = ReadHexField(dialog, kAddressEdit);
    const std::uint32_t length = ReadHexField(dialog, kLengthEdit);
    const std::uint32_t chunk = ReadHexField(dialog, kChunkEdit);
    std::uint32_t step = ReadHexField(dialog, kStepEdit);
    const double threshold = ParseDecimalText(GetDlgItemText(dialog, kMaxEntropyEdit, 32));
    if (step == 0) {
        step = kDefaultStep;
    }
    if (!ValidateBlock(dialog, length, chunk, step)) {
        return;
    }
    if (threshold == 0.0) {
        return;
    }
    SetStatusText(dialog, L"");
    const std::wstring title =
        FormatC(128, L"Analyze results for data block 0x%08X - 0x%08X", static_cast<unsigned>(address),
                static_cast<unsigned>(address + length));
    const Rect owner = platform.GetWindowRect(dialog);
    g_resultsWindow = CreateToolWindow(ResultsWindowProc, dialog, title.c_str(), owner.left, owner.top,
                                       owner.right - owner.left, owner.bottom - owner.top, nullptr);
    CreateResultList();
    g_progressTarget = dialog;
    ShowProgress(0);
    g_entropyFile->DeepAnalyze(address, length, chunk, step, threshold, AddResultRow, ReportProgress);
    if (g_entropyFile->status != kEntropyOk) {
        SetStatusText(dialog, kOutOfMemoryText);
    } else {
        SetStatusText(dialog, L"");
    }
    platform.ShowWindow(g_resultsWindow);
    platform.UpdateWindow(g_resultsWindow);
}

void CreateResultList() {
    Platform& platform = CurrentPlatform();
    // The list fills the client area, whatever the frame of this desktop's windows takes from the outer size.
    const Size client = platform.GetClientSize(g_resultsWindow);
    g_resultList = platform.CreateList(g_resultsWindow, kResultList, {0, 0, client.width, client.height},
                                       ListRows::kAskParent);
    InsertColumns(g_resultList, kColumns);
    ForgetResults();
    SubclassResultList(g_resultList);
}

void AddResultRow(std::uint32_t address, std::uint32_t length, double entropy) {
    // Without a list (its window could not be created) there is nowhere to show a row.
    if (g_resultList == kNoWindow) {
        return;
    }
    g_results.push_back({address, length, entropy});
    CurrentPlatform().SetItemCount(g_resultList, static_cast<int>(g_results.size()));
}

void ReportProgress(std::int32_t percent) {
    ShowProgress(percent);
}

LResult ResultsWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    Platform& platform = CurrentPlatform();
    switch (message) {
        case kMsgClose:
            g_resultsWindow = kNoWindow;
            platform.DestroyWindow(g_resultList);
            g_resultList = kNoWindow;
            ForgetResults();
            platform.DestroyWindow(window);
            return 0;
        case kMsgDestroy:
            // Also reached when the dialog takes the window down with it.
            if (g_resultsWindow == window) {
                g_resultsWindow = kNoWindow;
                g_resultList = kNoWindow;
                ForgetResults();
            }
            return 0;
        case kMsgNotify: {
            const auto* notification = reinterpret_cast<const Notification*>(lParam);
            if (wParam == static_cast<WParam>(kResultList) && notification != nullptr &&
                notification->code == kNotifyGetCellText && notification->text != nullptr) {
                *notification->text = CellText(notification->item, notification->subItem);
                return 0;
            }
            if (wParam == static_cast<WParam>(kResultList) && notification != nullptr &&
                notification->code == kNotifyDoubleClick) {
                const std::uint32_t address =
                    notification->item < 0 ? kNoAddress : ResultAddressAt(notification->item);
                if (CurrentDeliverableHooks().onResultDoubleClick != nullptr) {
                    CurrentDeliverableHooks().onResultDoubleClick(address);
                }
                return 0;
            }
            return platform.DefWindowProc(window, message, wParam, lParam);
        }
        default:
            return platform.DefWindowProc(window, message, wParam, lParam);
    }
}

std::uint32_t ResultAddressAt(int row) {
    Platform& platform = CurrentPlatform();
    if (row < 0 || row >= platform.GetItemCount(g_resultList)) {
        return kNoAddress;
    }
    std::wstring text = platform.GetItemText(g_resultList, row, 1);
    if (text.size() > 8) {
        text.resize(8);
    }
    if (text.empty()) {
        return kNoAddress;
    }
    return ParseHexText(text);
}

WindowHandle ResultsWindow() {
    return g_resultsWindow;
}

WindowHandle ResultList() {
    return g_resultList;
}

}  // namespace kestrel
