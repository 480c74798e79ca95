#pragma once

#include <cstdint>

#include "ui/deliverable.h"
#include "ui/platform.h"

namespace kestrel {

// How the plug-in's dialog differs from the standalone one: no icons; the host's selection as the first
// block; double-clicks in the graph and in the result list move the host's cursor there.
DeliverableHooks PluginHooks();

// Writes start and length into the Address and Length fields as eight hexadecimal digits, then calculates
// exactly as the Calculate button does.
void PrefillFromSelection(DialogHandle dialog, std::uint32_t start, std::uint32_t length);

}  // namespace kestrel
