#pragma once

#include <iosfwd>

#include "analysis/analysis.h"

namespace kestrel::writers {

// The header row of the CSV table (the columns are listed in writers/README.md).
void WriteCsvHeader(std::ostream& out);

// One row per region of the analysis, in record order (each slice's regions, then the file's own); a file
// that could not be analysed is one row with its status and error. Fields are quoted as RFC 4180 says,
// numbers written as the JSON record writes them, so that they read back as the same doubles.
void WriteCsvRows(std::ostream& out, const analysis::FileAnalysis& analysis);

}  // namespace kestrel::writers
