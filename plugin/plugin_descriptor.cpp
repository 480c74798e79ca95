/*
 * Fills the exported descriptor with forwarders to PluginInit and PluginRun; its term slot stays
 * null.
 */
#include "plugin/kestrel_plugin.h"

namespace {
int Init() {
    return kestrel::PluginInit();
}
void Run(int arg) {
    kestrel::PluginRun(arg);
}
}  // namespace

plugin_t PLUGIN = {
    IDP_INTERFACE_VERSION, PLUGIN_UNL, &Init, nullptr, &Run, "This is entropy calculation plugin", "",
    "Entropy plugin",      "F11",
};
