#pragma once

#include <string>

namespace kestrel::testing {

// Builds the de_DE.UTF-8 locale (decimal comma) into a private folder and points LOCPATH at it, so that
// setlocale(LC_ALL, "de_DE.UTF-8") succeeds without the system's locales. Returns false when it cannot.
bool PrepareGermanLocale();

inline constexpr const char* kGermanLocale = "de_DE.UTF-8";

}  // namespace kestrel::testing
