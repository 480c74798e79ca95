#pragma once

#include <string>

#include "cli/path_walk.h"

namespace kestrel {

// The JSON record, without its newline, that map --json prints for a path the walk skipped or failed: the
// map's shape with its status ("skipped" or "open_error"), a size of 0 and the reason as its error.
std::string WalkRecordJson(const WalkEntry& entry);

}  // namespace kestrel
