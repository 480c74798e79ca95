#pragma once

#include <cstdint>

#include "ui/platform.h"

namespace kestrel {

// What sets the two deliverables' dialogs apart. The standalone program keeps the defaults; the plug-in sets
// its own before it runs the dialog.
struct DeliverableHooks {
    // Whether the dialog loads and sets its two icons (and frees them when it closes). The plug-in sets none.
    bool setsIcons = true;
    // Runs during the dialog's initialisation, after the section list is filled and before the status line
    // reads "Loaded as ... file". It may write the edits (SetDlgItemText raises their change handling at
    // once) and run OnCalculate.
    void (*afterSectionList)(DialogHandle dialog) = nullptr;
    // A double-click in the graph window: ColumnToAddress of the column clicked.
    void (*onGraphDoubleClick)(std::uint32_t address) = nullptr;
    // A double-click in the result list: ResultAddressAt of the row clicked, 0xFFFFFFFF when no row was hit.
    void (*onResultDoubleClick)(std::uint32_t address) = nullptr;
};

void SetDeliverableHooks(const DeliverableHooks& hooks);
const DeliverableHooks& CurrentDeliverableHooks();

}  // namespace kestrel
