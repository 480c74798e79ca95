#pragma once

#include <string_view>

#include "formats/byte_source.h"
#include "formats/file_map.h"
#include "formats/slice_reader.h"

namespace kestrel::formats {

// Scans the stretches no format explains (raw regions, gaps, overlays) for embedded files and cuts each
// stretch around what it finds: every confirmed hit becomes a region of kind embedded, the bytes between
// hits stay regions of the stretch's kind. Every region taken comes from the budget. The options say whether
// the map is of an embedded file's own bytes (whose first byte starts that file and nothing inside it), of an
// archive's, and whether an archive reader listed its entries, which then take the place of the scan.
void AddEmbeddedRegions(ByteSource& source, FileMap& map, RecordBudget& budget, const MapOptions& options);

}  // namespace kestrel::formats
