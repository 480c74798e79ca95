#pragma once

#include <FreeImage.h>

namespace kestrel {

// The FreeImage functions Kestrel's engine and its PNG encoder call. FreeImage is opened the first time one
// of them is needed instead of being linked: it brings two dozen image codec libraries whose loading costs a
// short command such as `kestrel-cli calc` several times its own work, and only a canvas needs it.
struct FreeImageLibrary {
    decltype(&::FreeImage_Allocate) Allocate = nullptr;
    decltype(&::FreeImage_Unload) Unload = nullptr;
    decltype(&::FreeImage_GetBits) GetBits = nullptr;
    decltype(&::FreeImage_GetScanLine) GetScanLine = nullptr;
    decltype(&::FreeImage_GetLine) GetLine = nullptr;
    decltype(&::FreeImage_GetWidth) GetWidth = nullptr;
    decltype(&::FreeImage_GetHeight) GetHeight = nullptr;
    decltype(&::FreeImage_GetPixelColor) GetPixelColor = nullptr;
    decltype(&::FreeImage_ConvertTo24Bits) ConvertTo24Bits = nullptr;
    decltype(&::FreeImage_OpenMemory) OpenMemory = nullptr;
    decltype(&::FreeImage_SaveToMemory) SaveToMemory = nullptr;
    decltype(&::FreeImage_AcquireMemory) AcquireMemory = nullptr;
    decltype(&::FreeImage_CloseMemory) CloseMemory = nullptr;
};

// The library, opened on the first call (from any thread); null when it or one of its functions is missing.
const FreeImageLibrary* FreeImage();

}  // namespace kestrel
