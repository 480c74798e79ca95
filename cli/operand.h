#pragma once

#include <string>

#include "analysis/analysis.h"

namespace kestrel {

// The analysis of one operand of map or report: "-" is standard input, any other a path (a regular file, or a
// stream such as a named pipe, read to its end first: formats/byte_source.h). The pass's buffer is the map's
// default, or less when the file is smaller.
analysis::FileAnalysis AnalyzeOperand(const std::string& path, analysis::AnalysisOptions options);

}  // namespace kestrel
