#pragma once

#include <cstdint>

#include "ui/deliverable.h"
#include "ui/platform.h"
#include "ui/prefill.h"

namespace kestrel {

// How the plug-in's dialog differs from the standalone one: no icons; the host's selection as the first
// block; double-clicks in the graph and in the result list move the host's cursor there.
DeliverableHooks PluginHooks();

}  // namespace kestrel
