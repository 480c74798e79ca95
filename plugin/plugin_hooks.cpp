/*
 * Routes the dialog's hooks through the host's single variadic dispatcher, `callui`, which both
 * reads the selection and moves the cursor.
 */
#include "plugin/plugin_hooks.h"

#include "plugin/host/host_kernel.h"

namespace kestrel {
namespace {

void JumpTo(std::uint32_t address) {
    // Variadic arguments are not converted to the expected types, so the address must stay 32-bit
    // unsigned.
    callui(ui_jumpto, address, -1);
}

void PrefillFromHostSelection(DialogHandle dialog) {
    std::uint32_t start = 0, end = 0;
    // Only the low byte of the dispatcher's answer counts.
    if ((callui(ui_readsel, &start, &end) & 0xFF) != 0) {
        // The end is exclusive: 0x1000 to 0x1010 gives 16 bytes.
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

}  // namespace kestrel
