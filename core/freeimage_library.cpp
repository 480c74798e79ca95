#include "core/freeimage_library.h"

#include <dlfcn.h>

namespace kestrel {
namespace {

// Every function or none: a half-filled table would fail later, at a call that has no way to report it.
template <typename Function>
bool Resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

FreeImageLibrary* Open() {
    // Kept open for the process's lifetime: canvases and their functions must outlive every source.
    void* const handle = dlopen(KESTREL_FREEIMAGE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    static FreeImageLibrary library;
    const bool complete = Resolve(handle, "FreeImage_Allocate", library.Allocate) &&
                          Resolve(handle, "FreeImage_Unload", library.Unload) &&
                          Resolve(handle, "FreeImage_GetBits", library.GetBits) &&
                          Resolve(handle, "FreeImage_GetScanLine", library.GetScanLine) &&
                          Resolve(handle, "FreeImage_GetLine", library.GetLine) &&
                          Resolve(handle, "FreeImage_GetWidth", library.GetWidth) &&
                          Resolve(handle, "FreeImage_GetHeight", library.GetHeight) &&
                          Resolve(handle, "FreeImage_GetPixelColor", library.GetPixelColor) &&
                          Resolve(handle, "FreeImage_ConvertTo24Bits", library.ConvertTo24Bits) &&
                          Resolve(handle, "FreeImage_OpenMemory", library.OpenMemory) &&
                          Resolve(handle, "FreeImage_SaveToMemory", library.SaveToMemory) &&
                          Resolve(handle, "FreeImage_AcquireMemory", library.AcquireMemory) &&
                          Resolve(handle, "FreeImage_CloseMemory", library.CloseMemory);
    return complete ? &library : nullptr;
}

}  // namespace

const FreeImageLibrary* FreeImage() {
    static const FreeImageLibrary* const library = Open();
    return library;
}

}  // namespace kestrel
