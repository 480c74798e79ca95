#include "plugin/own_module.h"

#include <dlfcn.h>

namespace kestrel {

void* OwnModuleHandle() {
    // The module's soname is its file name, so the loader finds it by that name wherever it was loaded from.
    // RTLD_NOLOAD never loads a second copy; the reference it adds is given back at once, since the host
    // keeps the module loaded for the whole run.
    void* handle = dlopen("kestrel.plw", RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle;
}

}  // namespace kestrel
