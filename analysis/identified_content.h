#pragma once

#include <vector>

#include "analysis/findings.h"
#include "formats/file_map.h"

namespace kestrel::analysis {

// The embedded regions of a map whose content is meant to look compressed or random, identified by their
// signatures: compressed streams, PNG, JPEG and GIF images, WOFF and WOFF2 fonts, certificates, and the
// compressed data of an archive's entries. A compressed stream in an executable's gaps or overlay is left
// out: there it is what a packer or dropper appends.
std::vector<IdentifiedContent> IdentifiedContentOf(const formats::FileMap& map);

}  // namespace kestrel::analysis
