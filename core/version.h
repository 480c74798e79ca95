#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// Kestrel's version: the project's version in the build ("0.1").
std::string_view Version();

// What a program's --version prints: its name and the version, one line ("kestrel-cli 0.1\n").
std::string VersionLine(std::string_view program);

}  // namespace kestrel
