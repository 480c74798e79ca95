#pragma once

#include <cstdint>

#include "analysis/analysis.h"
#include "formats/byte_source.h"

namespace kestrel::analysis {

// What is left for mapping embedded files within one file: levels, and decoded bytes over every level.
struct NestState {
    unsigned depthLeft = 0;
    std::uint64_t decodedLeft = 0;
    bool depthWarned = false;
    bool decodedWarned = false;
};

NestState StartNesting(const NestingOptions& options, std::uint64_t fileSize);

// One level of the analysis: the map and its results, with no embedded file mapped in turn.
FileAnalysis AnalyzeLevel(formats::ByteSource& source, const std::string& path,
                          const AnalysisOptions& options);

// Maps every embedded region of analysis (whose bytes source holds) in turn, and what those hold, while the
// state allows; warnings on analysis's map say where it stopped.
void AnalyzeNested(formats::ByteSource& source, FileAnalysis& analysis, const AnalysisOptions& options,
                   NestState& state);

}  // namespace kestrel::analysis
