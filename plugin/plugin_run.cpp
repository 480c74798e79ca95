/*
 * Tells the host whether its database suits the plug-in, and runs the dialog modally once the
 * module handle, hooks and entropy source are in place.
 */
#include <memory>

#include "core/entropy_file.h"
#include "plugin/dov_ovoropy_file.h"
#include "plugin/kestrel_plugin.h"
#include "plugin/own_module.h"
#include "plugin/plugin_hooks.h"
#include "ui/module_instance.h"
#include "ui/qt/modal_run.h"

namespace kestrel {

int PluginInit() {
    return (inf.lflags & LFLG_PC_FLAT) != 0 ? PLUGIN_OK : PLUGIN_SKIP;
}

void PluginRun(int arg) {
    g_instance = OwnModuleHandle();
    const qt::RememberedWindow foreground = qt::RememberedWindow::Foreground();
    SetDeliverableHooks(PluginHooks());

    std::unique_ptr<EntropyFile> source = std::make_unique<DovOvoropyFile>();
    g_entropyFile = source.get();
    qt::RunMainDialog(arg != 0 ? foreground.Get() : nullptr);
    // Cleared before the source is destroyed, so that the global never dangles.
    g_entropyFile = nullptr;
    source.reset();

    foreground.GiveFocus();
}

}  // namespace kestrel
