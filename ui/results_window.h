#pragma once

#include <cstdint>

#include "ui/platform.h"

namespace kestrel {

// Deep Analyze: runs the deep scan over the block in the dialog's fields, listing each report in a results
// window that lies over the dialog (hidden while the scan runs, shown when it returns), with the progress in
// the dialog's status line.
void OnDeepAnalyze(DialogHandle dialog);

// The list "#", "Address", "Length", "Entropy" filling the results window, with no rows. The rows are kept
// here, 16 bytes each; the list holds only their number and asks for a cell's text when it shows or reads it.
void CreateResultList();

// The scan's callbacks. They reach the list and the status line through process-wide state; a row is
// numbered from 1 in the order of the reports.
void AddResultRow(std::uint32_t address, std::uint32_t length, double entropy);
void ReportProgress(std::int32_t percent);

LResult ResultsWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam);

// The address in a row's "Address" cell; 0xFFFFFFFF for a row outside the list or an empty cell.
std::uint32_t ResultAddressAt(int row);

// The open results window and its list, or kNoWindow.
WindowHandle ResultsWindow();
WindowHandle ResultList();

}  // namespace kestrel
