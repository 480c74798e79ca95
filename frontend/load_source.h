#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sources/binary_entropy_file.h"
#include "sources/open_entropy_file.h"

namespace kestrel {

// The file source for a path, or why there is none.
struct LoadedSource {
    std::unique_ptr<EntropyFile> slot;  // owns whatever was created, loaded or not
    BinaryEntropyFile* file = nullptr;  // the loaded source; null when the load failed
    std::string_view failure;           // the status name of a failed load
};

// Creates the source as kestrel does. When automatic detection creates no object, the file is opened once
// more (without blocking) to tell a file that cannot be opened from one shorter than four bytes.
LoadedSource LoadSource(const std::string& path, LoadMode mode);

// One line about a failed load, for stderr.
std::string LoadFailureMessage(const std::string& path, std::string_view failure);

}  // namespace kestrel
