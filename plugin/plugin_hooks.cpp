/*
 * Connects the shared dialog to the host: the hooks returned here turn double-clicks into jump
 * requests, and the afterSectionList hook copies a selection, if the host reports one, into the
 * fields and calculates at once.
 */
#include "plugin/plugin_hooks.h"

#include "plugin/host/host_kernel.h"
#include "ui/dialog_items.h"
#include "ui/main_dialog.h"
#include "ui/resource_ids.h"
#include "ui/text_format.h"

namespace kestrel {
namespace {

void JumpTo(std::uint32_t address) {
    callui(ui_jumpto, address, -1);
}

void PrefillFromHostSelection(DialogHandle dialog) {
    std::uint32_t start = 0, end = 0;
    // Only the low byte of the dispatcher's answer counts.
    if ((callui(ui_readsel, &start, &end) & 0xFF) != 0) {
        // The selection's end is exclusive: 0x401000 to 0x401010 gives a length of 0x10.
        PrefillFromSelection(dialog, start, end - start);
    }
}

}  // namespace

DeliverableHooks PluginHooks() {
    DeliverableHooks hooks;
    hooks.setsIcons = false;
    hooks.afterSectionList = &PrefillFromHostSelection;
    hooks.onGraphDoubleClick = &JumpTo;
    hooks.onResultDoubleClick = &JumpTo;
    return hooks;
}

void PrefillFromSelection(DialogHandle dialog, std::uint32_t start, std::uint32_t length) {
    SetDlgItemText(dialog, kAddressEdit, FormatHex8(start));
    SetDlgItemText(dialog, kLengthEdit, FormatHex8(length));
    OnCalculate(dialog);
}

}  // namespace kestrel
