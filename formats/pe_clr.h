#pragma once

#include "formats/pe_sections.h"
#include "formats/slice_reader.h"

namespace kestrel::formats {

// A .NET assembly's CLR data, from the CLI header (data directory 14): the header, the metadata root and
// each of its streams ("#~", "#Strings", "#US", "#GUID", "#Blob") as tables, the managed resources as a
// table holding one resource region each (named by its ManifestResource row), and the strong name
// signature. Bounded: streams and rows are cut to the bytes their headers lie in, resources to
// kMaxResources.
void AddClrData(SliceReader& in, const PeDirectory& directory);

}  // namespace kestrel::formats
