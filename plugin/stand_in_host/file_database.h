#pragma once

#include <string>

#include "sources/open_entropy_file.h"

namespace kestrel::host {

// Fills the stand-in database from a file as a disassembler would load it. A PE image or ELF file gives one
// segment per section that Kestrel's reader lists with a non-zero start and size, in table order, named as
// listed and as long as the bytes the file holds for it: from its start, while its addresses map to
// consecutive file bytes, and no further than its size (the bytes the reader measures for it, unless an
// earlier section claims some of its addresses). Every segment reads from one copy of the file. Any other
// file, or kLoadBinary, gives one segment ".data" at 0 with the whole file. In automatic
// mode a file that does not load as the format its first bytes announce is taken as raw bytes. Returns false,
// with a message, when the file cannot be loaded in the mode asked for.
bool LoadFileDatabase(const std::string& path, LoadMode mode, std::string& error);

}  // namespace kestrel::host
