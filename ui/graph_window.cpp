/*
 * Renders the entropy graph of a block and shows it in a tool window with a tooltip that follows
 * the pointer. OnDraw reads the fields, has g_entropyFile draw the canvas, creates the window and
 * sends it the block and then the scale. GraphWindowProc keeps these in g_graph, from which
 * ColumnToAddress turns a pixel column back into an address for the tooltip and the double-click.
 * Painting copies the canvas straight from g_entropyFile. One graph window is open at a time, as a
 * new draw closes the old one first.
 */
#include "ui/graph_window.h"

#include <FreeImage.h>

#include <optional>
#include <string>

#include "core/entropy_file.h"
#include "ui/deliverable.h"
#include "ui/dialog_items.h"
#include "ui/main_dialog.h"
#include "ui/resource_ids.h"
#include "ui/text_format.h"
#include "ui/tool_window.h"

namespace kestrel {
namespace {

// Window procedures get no context, so the one graph window's state lives here.
struct GraphState {
    WindowHandle window = kNoWindow;
    WindowHandle tooltip = kNoWindow;
    // Held here rather than in a local, so the string outlives the call that hands it to the
    // tooltip.
    std::wstring hoverText;
    std::uint32_t step = kDefaultStep;
    std::uint32_t blockStart = 0;
    std::uint32_t blockLength = 0;
    std::uint32_t chunkSize = 0;
    double samplesPerColumn = 0.0;
    // True from the first move over the window until the pointer leaves it.
    bool leaveTrackingArmed = false;
    // Empty until the first hover, so that column 0 also counts as a change.
    std::optional<int> lastColumn;
};
GraphState g_graph;

}  // namespace

void OnDraw(DialogHandle dialog) {
    Platform& platform = CurrentPlatform();
    // SendMessage returns after the close has been handled, so the handle is already cleared
    // below. The old graph goes even when the new values are then refused.
    if (g_graph.window != kNoWindow) {
        platform.SendMessage(g_graph.window, kMsgClose, 0, 0);
    }
    const std::uint32_t address = ReadHexField(dialog, kAddressEdit);
    const std::uint32_t length = ReadHexField(dialog, kLengthEdit);
    const std::uint32_t chunk = ReadHexField(dialog, kChunkEdit);
    std::uint32_t step = ReadHexField(dialog, kStepEdit);
    // An empty step field reads 0 and is taken as the default, since the graph's scale divides by
    // the step.
    if (step == 0) {
        step = kDefaultStep;
    }
    if (!ValidateBlock(dialog, length, chunk, step)) {
        return;
    }
    SetStatusText(dialog, L"");
    // The canvas is drawn before the window exists, so the first paint finds it ready. A failed
    // status puts a message in the status line, and the window opens all the same.
    g_entropyFile->DrawGraph(address, length, chunk, step);
    if (g_entropyFile->status != kEntropyOk) {
        SetStatusText(dialog, kOutOfMemoryText);
    }
    // The second number is one past the block's last byte: address 0x1000 and length 0x200 give
    // "0x00001000 - 0x00001200".
    const std::wstring title =
        FormatC(128, L"Entropy of data block 0x%08X - 0x%08X", static_cast<unsigned>(address),
                static_cast<unsigned>(address + length));
    // The client area holds the whole canvas; the frame comes on top of it.
    const Rect owner = platform.GetWindowRect(dialog);
    const Size outer = platform.ToolWindowSizeForClient({kGraphWidth, kGraphHeight});
    // Half the dialog's width to the right of its left edge, then half the window's width back: a
    // dialog from 100 to 500 and a window 300 wide give 100 + 200 - 150 = 150.
    const int x = owner.left + (owner.right - owner.left) / 2 - outer.width / 2;
    const int y = owner.bottom + 10;
    g_graph.window =
        CreateToolWindow(GraphWindowProc, dialog, title.c_str(), x, y, outer.width, outer.height, &step);
    platform.ShowWindow(g_graph.window);
    platform.UpdateWindow(g_graph.window);
    // The block must go first, because the scale message divides the length this one stores.
    platform.SendMessage(g_graph.window, kGraphSetBlock, address, static_cast<LParam>(length));
    platform.SendMessage(g_graph.window, kGraphSetScale, chunk, kGraphWidth);
    const double value = g_entropyFile->CalcEntropy(address, length);
    if (g_entropyFile->status != kEntropyOk) {
        SetStatusText(dialog, kOutOfMemoryText);
    }
    SetDlgItemText(dialog, kResultEdit, FormatC(32, L"%f", value));
}

LResult GraphWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    Platform& platform = CurrentPlatform();
    // Switched on as a number: the private messages lie outside the enumeration's named values.
    switch (static_cast<std::uint32_t>(message)) {
        case kMsgCreate: {
            const auto* step = reinterpret_cast<const std::uint32_t*>(lParam);
            // lParam is read as a pointer to the step, and the value is copied, so the local in
            // OnDraw need not outlive the creation.
            g_graph.step = step != nullptr && *step != 0 ? *step : kDefaultStep;
            g_graph.tooltip = CreateGraphTooltip(window);
            g_graph.leaveTrackingArmed = false;
            g_graph.lastColumn.reset();
            return 0;
        }
        case kMsgPaint: {
            const DeviceContext dc = platform.BeginPaint(window);
            PaintGraph(dc);
            platform.EndPaint(window, dc);
            return 0;
        }
        case kMsgClose:
            // Cleared before DestroyWindow, so the kMsgDestroy that it causes finds no match and
            // leaves the state alone.
            g_graph.window = kNoWindow;
            platform.DestroyWindow(g_graph.tooltip);
            g_graph.tooltip = kNoWindow;
            platform.DestroyWindow(window);
            return 0;
        case kMsgDestroy:
            // Also reached when the dialog takes the window down with it.
            if (g_graph.window == window) {
                g_graph.window = kNoWindow;
                g_graph.tooltip = kNoWindow;
            }
            return 0;
        case kMsgMouseMove: {
            const std::uint32_t x = LowWord(static_cast<std::uintptr_t>(lParam));
            const std::uint32_t y = HighWord(static_cast<std::uintptr_t>(lParam));
            UpdateGraphTooltip(window, static_cast<int>(x), static_cast<int>(y), ColumnToAddress(x),
                               EntropyAtPixel(x, y));
            return 0;
        }
        case kMsgMouseLeave:
            // Clearing the flag makes the next move ask for leave tracking again. lastColumn is
            // kept, so coming back at the same column shows the tooltip with the text and position
            // it had.
            platform.TrackActivate(g_graph.tooltip, false);
            g_graph.leaveTrackingArmed = false;
            return 0;
        case kMsgLButtonDblClk:
            if (CurrentDeliverableHooks().onGraphDoubleClick != nullptr) {
                CurrentDeliverableHooks().onGraphDoubleClick(
                    ColumnToAddress(LowWord(static_cast<std::uintptr_t>(lParam))));
            }
            return 0;
        case kGraphSetBlock:
            g_graph.blockStart = static_cast<std::uint32_t>(wParam);
            g_graph.blockLength = static_cast<std::uint32_t>(lParam);
            return 0;
        case kGraphSetScale:
            g_graph.chunkSize = static_cast<std::uint32_t>(wParam);
            // Samples covered by one pixel column. A length of 0x10000 with step 4 on a graph 512
            // pixels wide gives 65536 / 4 / 512 = 32. Dividing as doubles keeps the fraction,
            // which would otherwise shift the addresses of columns further right.
            g_graph.samplesPerColumn = static_cast<double>(g_graph.blockLength) /
                                       static_cast<double>(g_graph.step) /
                                       static_cast<double>(static_cast<std::uint32_t>(lParam));
            return 0;
        default:
            return platform.DefWindowProc(window, message, wParam, lParam);
    }
}

WindowHandle CreateGraphTooltip(WindowHandle window) {
    Platform& platform = CurrentPlatform();
    const WindowHandle tooltip = platform.CreateTooltip(window, TooltipKind::kTracking);
    if (tooltip == kNoWindow) {
        return kNoWindow;
    }
    platform.AddTool(tooltip, window, L"");
    return tooltip;
}

void UpdateGraphTooltip(WindowHandle window, int x, int y, std::uint32_t address, double entropy) {
    Platform& platform = CurrentPlatform();
    // Windows reports a leave once per request, so the request is made again on the first move
    // after each leave.
    if (!g_graph.leaveTrackingArmed) {
        platform.TrackMouseLeave(window);
        platform.TrackActivate(g_graph.tooltip, true);
        g_graph.leaveTrackingArmed = true;
    }
    // Moving straight up or down changes nothing here: the tooltip keeps its height and the
    // entropy it showed.
    if (g_graph.lastColumn == x) {
        return;
    }
    g_graph.lastColumn = x;
    g_graph.hoverText = FormatC(32, L"0x%08X, %f", static_cast<unsigned>(address), entropy);
    platform.SetToolText(g_graph.tooltip, g_graph.hoverText);
    const Point screen = platform.ClientToScreen(window, {x, y});
    // Signed 16-bit values keep negative coordinates negative, as on a monitor to the left of the
    // primary one.
    platform.TrackPosition(g_graph.tooltip, static_cast<std::int16_t>(screen.x + 10),
                           static_cast<std::int16_t>(screen.y - 20));
}

void PaintGraph(DeviceContext dc) {
    // Without a file or a canvas, or with a canvas of another depth than 32 bits, nothing is
    // drawn; the caller still ends the paint, which marks the area as painted.
    FIBITMAP* canvas = g_entropyFile != nullptr ? g_entropyFile->canvas : nullptr;
    if (canvas == nullptr || FreeImage_GetBPP(canvas) != 32) {
        return;
    }
    // DrawDib gets FreeImage's own pixel memory, whose rows run from bottom to top and are one
    // pitch apart.
    DibInfo info;
    info.width = static_cast<int>(FreeImage_GetWidth(canvas));
    info.height = static_cast<int>(FreeImage_GetHeight(canvas));
    info.bytesPerLine = static_cast<int>(FreeImage_GetPitch(canvas));
    CurrentPlatform().DrawDib(dc, 0, 0, info, FreeImage_GetBits(canvas));
}

std::uint32_t ColumnToAddress(std::uint32_t x) {
    // Above one sample per column, a column skips ahead by several samples: start 0x1000, 128
    // samples, step 1 and column 10 give 0x1000 + 1280 = 0x1500. Otherwise a column is one step:
    // start 0x1000, step 4 and column 10 give 0x1028.
    if (g_graph.samplesPerColumn > 1.0) {
        const double offset =
            g_graph.samplesPerColumn * static_cast<double>(x) * static_cast<double>(g_graph.step);
        // The fraction is dropped and the low 32 bits are kept, so the sum wraps as the integer
        // branch below does.
        return g_graph.blockStart +
               static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(offset)));
    }
    return g_graph.blockStart + x * g_graph.step;
}

WindowHandle GraphWindow() {
    return g_graph.window;
}

}  // namespace kestrel
