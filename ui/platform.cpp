/*
 * Holds the current platform; SetPlatform must supply a live object before CurrentPlatform
 * dereferences it.
 */
#include "ui/platform.h"

namespace kestrel {
namespace {
Platform* g_platform = nullptr;
}

Platform& CurrentPlatform() {
    return *g_platform;
}

Platform* SetPlatform(Platform* platform) {
    Platform* previous = g_platform;
    g_platform = platform;
    return previous;
}

}  // namespace kestrel
