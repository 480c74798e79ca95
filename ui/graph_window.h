#pragma once

#include <cstdint>

#include "ui/platform.h"

namespace kestrel {

// The graph window's private messages. kGraphSetBlock: wParam block start, lParam block length.
// kGraphSetScale: wParam chunk size, lParam graph width in pixels; needs the block first.
inline constexpr Message kGraphSetBlock = kMsgApp;
inline constexpr Message kGraphSetScale = static_cast<Message>(kMsgApp + 1);

// Draw: renders the block in the dialog's fields into the canvas and shows it in the graph window, centred
// 10 pixels below the dialog; refreshes the result field with the block's entropy.
void OnDraw(DialogHandle dialog);

LResult GraphWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam);

// The tracking tooltip of the graph window, with one tool (the window itself) of empty text; kNoWindow when
// it cannot be created.
WindowHandle CreateGraphTooltip(WindowHandle window);

// The hover: "0x%08X, %f" of address and entropy, 10 pixels right of and 20 above the pointer, written only
// when the pointer has moved to another column.
void UpdateGraphTooltip(WindowHandle window, int x, int y, std::uint32_t address, double entropy);

// Copies the canvas of g_entropyFile 1:1 to the client area's top-left corner.
void PaintGraph(DeviceContext dc);

// The address client column x of the graph stands for.
std::uint32_t ColumnToAddress(std::uint32_t x);

// The open graph window, or kNoWindow.
WindowHandle GraphWindow();

}  // namespace kestrel
