#pragma once

#include <string_view>

namespace kestrel::report {

// The page's scripts and styles, built into the program from report/page and the plotting library's package,
// so that a report never needs them from anywhere else.
struct PageAssets {
    std::string_view plotScript;
    std::string_view plotStyle;
    std::string_view plotLicense;  // the plotting library's licence, which every page carries with it
    std::string_view pageScript;
    std::string_view pageStyle;
};

// Defined in a source file that the build generates.
const PageAssets& Assets();

}  // namespace kestrel::report
