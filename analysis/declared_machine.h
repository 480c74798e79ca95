#pragma once

#include "analysis/analysis.h"

namespace kestrel::analysis {

// Names the code of every region of a slice with its slice header's machine as a prior (stats::
// ApplyDeclaredArchitecture): the header settles a near tie between models (x86 against x86-64, ARM against
// Thumb), and a region whose bytes fit another architecture better says so in its reasons. The regions'
// stretches of code are named with the same prior, or by their region when they are the whole of it.
void ApplyDeclaredMachines(FileAnalysis& analysis);

}  // namespace kestrel::analysis
