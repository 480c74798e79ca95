/*
 * Analyses bytes in memory as one raw region and writes the result as JSON text, passing a
 * cancelled analysis on as an absent value.
 */
#include "python/buffer_statistics.h"

#include <nlohmann/json.hpp>

#include "analysis/analysis.h"
#include "writers/json_record.h"

namespace kestrel::python {

std::optional<std::string> BufferStatisticsText(std::span<const std::uint8_t> bytes, bool segments,
                                                const std::atomic<bool>* cancel) {
    const std::optional<analysis::RegionResult> result = analysis::AnalyzeRawBytes(bytes, segments, cancel);
    if (!result) {
        return std::nullopt;
    }
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    // An ordered object keeps insertion order, so entropy is added before AddResult to come first
    // in the text.
    record["entropy"] = result->statistics.entropy;
    writers::AddResult(record, *result);
    if (!segments) {
        record.erase("segments");
    }
    return record.dump();
}

}  // namespace kestrel::python
