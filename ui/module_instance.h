#pragma once

namespace kestrel {

// The module (program or plug-in) whose resources the UI shows and under which it registers its window
// classes; set by the entry of each deliverable before the dialog runs.
extern void* g_instance;

}  // namespace kestrel
