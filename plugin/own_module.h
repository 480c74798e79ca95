#pragma once

namespace kestrel {

// The handle of the loaded module named "kestrel.plw", found by that name among the modules of the process;
// null when none of them bears it.
void* OwnModuleHandle();

}  // namespace kestrel
