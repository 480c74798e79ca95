/*
 * Measures a buffer as one region and returns the result as JSON, whose keys keep the order they
 * are added in.
 */
#include "python/buffer_statistics.h"

#include <nlohmann/json.hpp>

#include "mapstats/map_statistics.h"

namespace kestrel::python {

std::string BufferStatisticsText(std::span<const std::uint8_t> bytes, bool segments) {
    const mapstats::RegionStatistics result = mapstats::RawRegionStatistics(bytes, segments);
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["entropy"] = result.statistics.entropy;
    mapstats::AddRegionStatistics(record, result);
    if (!segments) {
        // Does nothing when the key is absent.
        record.erase("segments");
    }
    return record.dump();
}

}  // namespace kestrel::python
