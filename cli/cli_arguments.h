#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sources/open_entropy_file.h"

namespace kestrel {

enum class CliCommand { kSections, kCalc, kDraw, kDeep, kMap, kReport, kDiff };

// One checked invocation of kestrel-cli.
struct CliRequest {
    CliCommand command = CliCommand::kSections;
    LoadMode mode = kLoadAuto;
    bool json = false;
    std::string pngPath;   // draw only; empty when no image is asked for
    unsigned threads = 0;  // deep only; 0 is all cores
    std::string path;
    std::vector<std::string> paths;  // map, report and diff: every FILE, in order
    bool recursive = false;          // map only: walk the folders given
    bool follow = false;             // map only: follow links met inside folders
    unsigned jobs = 0;               // map only: files mapped at once; 0 is all cores
    bool quiet = false;              // map only: no progress line and no summary
    bool csv = false;                // map only: a CSV table, one row per region
    bool wide = false;               // map only: text rows as wide as their cells, whatever the terminal
    bool verbose = false;            // map only: every reason of a region in text, not the first
    std::string outputPath;          // report and diff: the HTML page to write; empty for none
    bool alignRegions = false;       // diff: B lined up with A region by region
    std::uint32_t window = 0;        // report and diff: bytes per window of the curve; 0 for the default
    std::uint32_t points = 0;        // report and diff: most points of a curve; 0 for the default
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::uint32_t chunkSize = 0;
    std::uint32_t stepSize = 0;  // a step of 0 is already 1
    double threshold = 0.0;
};

// Either a request to run, or the exit code to end with (0 after --help, 2 after a usage error).
struct ParsedArguments {
    std::optional<CliRequest> request;
    int exitCode = 0;
};

// Reads and checks the whole command line without touching the file. Help goes to out; a usage error is one
// line on err.
ParsedArguments ParseCliArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kestrel
