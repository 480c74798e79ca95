#pragma once

// The one place the map view meets the analysis: one pass over a file (analysis::AnalyzeFile, as
// kestrel-cli map runs it) gives the map, each region's statistics, verdict, reasons and segments, the
// findings and the curve, with progress and a cancel flag. Everything else in the view reads the
// AnalyzedFile this returns.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "sources/address_map.h"

namespace kestrel::mapview {

// The translation of the Entropy Calculator's own reader, for a file it reads (PE32 or ELF32): its runs of
// addresses over consecutive file bytes, as kestrel translates them.
struct ReaderAddresses {
    std::string mode;  // the option that selects the reader: "-p" or "-e"
    std::vector<MappedExtent> runs;
};

struct AnalyzedFile {
    analysis::FileAnalysis analysis;
    std::optional<ReaderAddresses> reader;  // absent where kestrel would read the file with -b
};

// Bytes measured so far out of the file's size; called from the thread that analyses.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct AnalysisOptions {
    bool curve = true;                 // build the curve in the same pass
    std::uint32_t curvePoints = 2048;  // the most points it is reduced to
    bool reader = true;                // learn kestrel's own reader's addresses (a second read of the file)
};

// Analyses the file at path in one pass, as kestrel-cli map does. Setting cancel ends the pass early: the
// result is then marked cancelled, with the map's error.
AnalyzedFile AnalyzeFile(const std::string& path, const Progress& progress, const std::atomic<bool>& cancel,
                         const AnalysisOptions& options = {});

}  // namespace kestrel::mapview
