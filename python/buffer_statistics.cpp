#include "python/buffer_statistics.h"

#include <nlohmann/json.hpp>

#include "analysis/region_statistics.h"
#include "writers/json_record.h"

namespace kestrel::python {

std::string BufferStatisticsText(std::span<const std::uint8_t> bytes, bool segments) {
    const analysis::RegionStatistics result = analysis::RawRegionStatistics(bytes, segments);
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["entropy"] = result.statistics.entropy;
    writers::AddRegionStatistics(record, result);
    if (!segments) {
        record.erase("segments");
    }
    return record.dump();
}

}  // namespace kestrel::python
