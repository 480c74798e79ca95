/*
 * Opens an operand, fits the map's buffer to its size, then hands the source over for analysis.
 */
#include "cli/operand.h"

#include <algorithm>

#include "formats/byte_source.h"
#include "formats/file_map.h"

namespace kestrel {
namespace {

constexpr std::uint64_t kSmallestBuffer = 4096;

}  // namespace

analysis::FileAnalysis AnalyzeOperand(const std::string& path, analysis::AnalysisOptions options) {
    formats::OpenedSource opened = path == "-" ? formats::OpenStandardInput() : formats::OpenFileSource(path);
    // With no source there is no size to read; opened still goes on to AnalyzeOpened.
    if (opened.source != nullptr) {
        // Overwrites any bufferSize the caller set: a 100-byte source gets 4096.
        options.map.bufferSize = std::clamp<std::uint64_t>(opened.source->Size(), kSmallestBuffer,
                                                           formats::MapOptions{}.bufferSize);
    }
    return analysis::AnalyzeOpened(std::move(opened), path, options);
}

}  // namespace kestrel
