#pragma once

#include "plugin/host/host_kernel.h"

// The one symbol the module exports: the descriptor the host reads.
extern "C" __attribute__((visibility("default"))) plugin_t PLUGIN;

namespace kestrel {

// PLUGIN_OK for a 32-bit flat database, PLUGIN_SKIP otherwise. Reads inf.lflags and nothing else.
int PluginInit();

// Runs the "Entropy Calculator" dialog over the host's database: owned by the window in the foreground when
// arg is non-zero, by none when it is 0; that window gets the focus back afterwards in either case.
void PluginRun(int arg);

}  // namespace kestrel
