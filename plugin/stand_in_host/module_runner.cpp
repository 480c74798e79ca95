/*
 * Loads a shared library, checks the descriptor it exports as PLUGIN, then calls init, run and
 * term in that order while a jump observer prints cursor requests. Anything wrong before init
 * returns false with a message; once init has been called the result is true, whatever it
 * answered. The library stays loaded until the function returns, because the descriptor and its
 * functions live inside it.
 */
#include "plugin/stand_in_host/module_runner.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "plugin/host/host_kernel.h"
#include "plugin/host/stand_in_database.h"

namespace kestrel::host {
namespace {

struct Module {
    void* handle = nullptr;
    ~Module() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
};

}  // namespace

bool RunPluginModule(const std::string& modulePath, int arg, std::ostream& out, std::string& error,
                     const DisplayOpener& openDisplay) {
    Module module;
    // RTLD_NOW resolves the module's functions at load, so a missing one is reported here and not
    // in the middle of a run.
    module.handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : modulePath + ": cannot be loaded";
        return false;
    }
    const auto* descriptor = static_cast<const plugin_t*>(dlsym(module.handle, "PLUGIN"));
    if (descriptor == nullptr) {
        error = modulePath + ": exports no plug-in descriptor";
        return false;
    }
    // The version says how the rest of the descriptor is laid out: no other field is read before it matches.
    if (descriptor->version != IDP_INTERFACE_VERSION) {
        error = modulePath + ": its plug-in descriptor has version " + std::to_string(descriptor->version) +
                ", not " + std::to_string(IDP_INTERFACE_VERSION);
        return false;
    }
    if (descriptor->init == nullptr) {
        error = modulePath + ": its plug-in descriptor has no init";
        return false;
    }
    // Set before init so that jumps made there are printed too. It holds a reference to out, so it
    // must be removed before returning.
    SetJumpObserver([&out](std::uint32_t address) {
        char line[32];
        std::snprintf(line, sizeof line, "jumpto 0x%08X", address);
        out << line << std::endl;
    });
    const int answer = descriptor->init();
    if (answer == PLUGIN_SKIP) {
        out << "skipped" << std::endl;
    } else if (answer == PLUGIN_OK && descriptor->run != nullptr) {
        // Scoped to this branch: the display is released after run and before term.
        const std::shared_ptr<void> display = openDisplay ? openDisplay() : nullptr;
        descriptor->run(arg);
    }
    if (descriptor->term != nullptr) {
        descriptor->term();
    }
    SetJumpObserver(nullptr);
    return true;
}

}  // namespace kestrel::host
