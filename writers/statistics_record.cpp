/*
 * Adds verdicts, reasons, statistics and segments to the JSON that MapRecord made of a map. Record
 * runs both steps; AddStatistics walks the slices' regions and then the file's own, looks up their
 * results and hands those it finds to AddRegionStatistics. JSON entries and regions are paired by
 * index, so the record must come from the same map and keep its lists in order. The file itself
 * gets a verdict and reasons alone.
 */
#include "writers/json_record.h"

#include <utility>

namespace kestrel::writers {

using analysis::MappedFile;
using analysis::MapStatistics;
using analysis::RegionStatistics;

namespace {

using Json = nlohmann::ordered_json;

Json Optional(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json StatisticsRecord(const stats::BlockStatistics& s) {
    static constexpr std::pair<const char*, double stats::BlockStatistics::*> kValues[] = {
        {"mean", &stats::BlockStatistics::mean},
        {"chi_square", &stats::BlockStatistics::chiSquare},
        {"chi_square_p", &stats::BlockStatistics::chiSquareP},
        {"min_entropy", &stats::BlockStatistics::minEntropy},
        {"expected_random_entropy", &stats::BlockStatistics::expectedRandomEntropy},
        {"random_entropy_sd", &stats::BlockStatistics::randomEntropySd},
        {"sd_from_random", &stats::BlockStatistics::sdFromRandom},
        {"most_common_share", &stats::BlockStatistics::mostCommonShare},
        {"text_share", &stats::BlockStatistics::textShare},
        {"base64_share", &stats::BlockStatistics::base64Share},
        {"hex_share", &stats::BlockStatistics::hexShare},
    };
    Json record = Json::object();
    // The record keeps keys in the order they are first set, so the table's order is the order in
    // the output.
    for (const auto& [key, member] : kValues) {
        record[key] = s.*member;
    }
    record["distinct"] = s.distinct;
    record["most_common"] = s.mostCommon;
    // What needs the bytes in order is null for regions judged from their counts alone.
    const auto& q = s.sequence;
    // Two absences give the same null: no sequence statistics, or one value among them that does
    // not exist. index_of_coincidence below is null in the first case alone, which lets
    // StatisticsFrom tell them apart.
    record["monte_carlo_pi"] = q ? Optional(q->monteCarloPi) : Json(nullptr);
    record["pi_error"] = q ? Optional(q->piErrorPercent) : Json(nullptr);
    record["serial_correlation"] = q ? Optional(q->serialCorrelation) : Json(nullptr);
    record["index_of_coincidence"] = q ? Json(q->coincidence) : Json(nullptr);
    return record;
}

Json Reasons(const stats::Judgement& judgement) {
    Json list = Json::array();
    for (const std::string& reason : judgement.reasons) {
        list.push_back(reason);
    }
    return list;
}

void AddToRegions(Json& list, const std::vector<formats::Region>& regions, const MapStatistics& statistics) {
    for (std::size_t i = 0; i < regions.size() && i < list.size(); ++i) {
        // A region for which Find gives nothing keeps its map entry as it was, with no verdict
        // added; FromJsonRecord takes a record with a region that lacks that key as unjudged.
        if (const RegionStatistics* result = statistics.Find(regions[i])) {
            AddRegionStatistics(list[i], *result);
        }
    }
}

}  // namespace

void AddRegionStatistics(nlohmann::ordered_json& record, const RegionStatistics& result) {
    record["verdict"] = std::string(stats::VerdictName(result.judgement.verdict));
    record["reasons"] = Reasons(result.judgement);
    record["statistics"] = StatisticsRecord(result.statistics);
    if (result.segments) {
        Json segments = Json::array();
        for (const stats::Segment& segment : *result.segments) {
            Json item = Json::object();
            item["start"] = segment.start;
            item["end"] = segment.end;
            item["entropy"] = segment.entropy;
            item["verdict"] = std::string(stats::VerdictName(segment.verdict));
            segments.push_back(std::move(item));
        }
        record["segments"] = std::move(segments);
    } else {
        // The key is written even when the region was not cut, so that judged regions have the
        // same keys.
        record["segments"] = nullptr;
    }
}

void AddStatistics(nlohmann::ordered_json& record, const formats::FileMap& map,
                   const MapStatistics& statistics) {
    // A failed map has no result to report, so its record keeps just what it held before the call.
    if (map.status != formats::MapStatus::kOk) {
        return;
    }
    record["verdict"] = std::string(stats::VerdictName(statistics.file().judgement.verdict));
    record["reasons"] = Reasons(statistics.file().judgement);
    for (std::size_t i = 0; i < map.slices.size() && i < record["slices"].size(); ++i) {
        AddToRegions(record["slices"][i]["regions"], map.slices[i].regions, statistics);
    }
    AddToRegions(record["regions"], map.regions, statistics);
}

nlohmann::ordered_json Record(const MappedFile& mapped) {
    nlohmann::ordered_json record = MapRecord(mapped.map);
    // mapped.statistics must be set, as it is dereferenced here whatever the map's status.
    AddStatistics(record, mapped.map, *mapped.statistics);
    return record;
}

}  // namespace kestrel::writers
