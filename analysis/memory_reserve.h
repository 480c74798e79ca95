#pragma once

namespace kestrel::analysis {

// Memory held back so that running out of it fails one file, not the process. Some destructors allocate
// (nlohmann::json frees a tree through a vector of its own), and a destructor is noexcept: one that meets
// std::bad_alloc while an earlier one unwinds ends the process. So the first allocation that fails gives
// the reserve back and throws std::bad_alloc, and the unwinding frees into memory that is there again; the
// caller that catches it holds the reserve again with RestoreMemoryReserve. Process-wide and thread-safe:
// HoldMemoryReserve installs the new-handler once (a later call does nothing but restore the reserve).
void HoldMemoryReserve();
void RestoreMemoryReserve();

}  // namespace kestrel::analysis
