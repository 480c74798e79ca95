// The JSON record, built in this one place: the map's keys, then each region's result after its own keys
// and the file's after the file's.
#include "writers/json_record.h"

#include <algorithm>
#include <utility>

#include "core/printable_text.h"
#include "core/stats/architecture.h"
#include "formats/utf8_text.h"
#include "writers/statistics_fields.h"

namespace kestrel::writers {
namespace {

using analysis::RegionId;
using analysis::RegionResult;
using formats::NameAsUtf8;
using formats::TextAsUtf8;
using Json = nlohmann::ordered_json;

template <typename T>
Json Optional(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json StatisticsRecord(const stats::BlockStatistics& s) {
    Json record = Json::object();
    for (const auto& [key, member] : kStatisticsDoubles) {
        record[key] = s.*member;
    }
    record["distinct"] = s.distinct;
    record["most_common"] = s.mostCommon;
    record["bit_ones"] = s.bits.ones;
    record["bit_balance_chi_square"] = s.bits.balanceChiSquare;
    record["bit_balance_p"] = s.bits.balanceP;
    record["bit_serial"] = s.bits.serial;
    record["bit_serial_p"] = s.bits.serialP;
    // What needs the bytes in order is null for regions judged from their counts alone.
    const auto& q = s.sequence;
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

Json RegionRecord(const formats::Region& region, const RegionResult* result) {
    Json record = Json::object();
    record["kind"] = std::string(KindName(region.kind));
    record["name"] = NameAsUtf8(region.name);
    if (region.nameTruncated) {
        record["name_truncated"] = true;
    }
    record["offset"] = region.offset;
    record["size"] = region.size;
    record["address"] = Optional(region.address);
    record["vsize"] = Optional(region.vsize);
    record["entropy"] = region.entropy;
    record["truncated"] = region.truncated;
    record["index"] = Optional(region.index);
    if (result != nullptr) {
        AddResult(record, *result);
    }
    return record;
}

// What an embedded region holds: its format and, where it was mapped in turn, the nested record under "map"
// (the same schema, its offsets from the embedded file's first byte or in a stream's decoded bytes).
void AddEmbedded(Json& record, const formats::EmbeddedFile& file, const analysis::NestedAnalysis* nested) {
    record["format"] = file.format;
    record["family"] = file.family;
    record["detail"] = NameAsUtf8(file.detail);
    record["size_at_least"] = file.sizeAtLeast;
    record["decoded_size"] = Optional(file.decodedSize);
    if (nested == nullptr) {
        record["map"] = nullptr;
        return;
    }
    Json map = JsonRecord(*nested->analysis);
    map["offsets"] = nested->decoded ? "decoded" : "embedded";
    map["base"] = nested->base;
    record["map"] = std::move(map);
}

// The records of regions, the first of them at id first.
Json Regions(const analysis::FileAnalysis& analysis, const std::vector<formats::Region>& regions,
             RegionId first) {
    Json list = Json::array();
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const RegionId id{first.value + i};
        Json record = RegionRecord(regions[i], analysis.Result(id));
        if (regions[i].embedded) {
            const auto nested =
                std::find_if(analysis.nested.begin(), analysis.nested.end(),
                             [id](const analysis::NestedAnalysis& item) { return item.region == id; });
            AddEmbedded(record, *regions[i].embedded, nested == analysis.nested.end() ? nullptr : &*nested);
        }
        list.push_back(std::move(record));
    }
    return list;
}

Json Findings(const std::vector<analysis::Finding>& findings) {
    Json list = Json::array();
    for (const analysis::Finding& f : findings) {
        Json item = Json::object();
        item["offset"] = f.offset;
        item["size"] = f.size;
        item["verdict"] = std::string(stats::VerdictName(f.verdict));
        item["expected"] = f.expected;
        item["what"] = NameAsUtf8(f.what);
        item["why"] = NameAsUtf8(f.why);
        list.push_back(std::move(item));
    }
    return list;
}

// The instruction set of code, by the byte models; null for any other verdict.
Json ArchitectureJson(const std::optional<stats::Architecture>& architecture) {
    return architecture ? Json(std::string(stats::ArchitectureName(*architecture))) : Json(nullptr);
}

Json Warnings(const std::vector<std::string>& warnings) {
    Json list = Json::array();
    for (const std::string& warning : warnings) {
        list.push_back(NameAsUtf8(warning));
    }
    return list;
}

}  // namespace

void AddResult(nlohmann::ordered_json& record, const RegionResult& result) {
    record["verdict"] = std::string(stats::VerdictName(result.judgement.verdict));
    record["reasons"] = Reasons(result.judgement);
    record["architecture"] = ArchitectureJson(result.judgement.architecture);
    record["statistics"] = StatisticsRecord(result.statistics);
    if (result.segments) {
        Json segments = Json::array();
        for (const stats::Segment& segment : *result.segments) {
            Json item = Json::object();
            item["start"] = segment.start;
            item["end"] = segment.end;
            item["entropy"] = segment.entropy;
            item["verdict"] = std::string(stats::VerdictName(segment.verdict));
            item["architecture"] = ArchitectureJson(segment.architecture);
            segments.push_back(std::move(item));
        }
        record["segments"] = std::move(segments);
    } else {
        record["segments"] = nullptr;
    }
}

void AddPath(Json& record, const std::string& path) {
    record["path"] = TextAsUtf8(path);
    if (!IsUtf8(path)) {
        record["path_bytes"] = EscapedBytes(path);
    }
}

nlohmann::ordered_json JsonRecord(const analysis::FileAnalysis& analysis) {
    const formats::FileMap& map = analysis.map;
    Json record = Json::object();
    AddPath(record, map.path);
    record["status"] = std::string(StatusName(map.status));
    record["size"] = map.size;
    if (map.status != formats::MapStatus::kOk) {
        record["error"] = TextAsUtf8(map.error);
        return record;
    }
    record["entropy"] = map.entropy;
    record["fat"] = map.fat;
    Json slices = Json::array();
    RegionId next;
    for (const formats::Slice& slice : map.slices) {
        Json item = Json::object();
        item["format"] = std::string(FormatName(slice.format));
        item["machine"] = slice.format == formats::SliceFormat::kRaw ? Json(nullptr) : Json(slice.machine);
        item["endian"] = slice.endian ? Json(std::string(formats::EndianName(*slice.endian))) : Json(nullptr);
        item["offset"] = slice.offset;
        item["size"] = slice.size;
        if (slice.format == formats::SliceFormat::kRaw) {
            item["reason"] = slice.reason;
        }
        item["regions"] = Regions(analysis, slice.regions, next);
        item["warnings"] = Warnings(slice.warnings);
        slices.push_back(std::move(item));
        next.value += slice.regions.size();
    }
    record["slices"] = std::move(slices);
    record["regions"] = Regions(analysis, map.regions, next);
    record["warnings"] = Warnings(map.warnings);
    record["verdict"] = std::string(stats::VerdictName(analysis.file.judgement.verdict));
    record["reasons"] = Reasons(analysis.file.judgement);
    record["findings"] = Findings(analysis.findings);
    return record;
}

std::string JsonLine(const analysis::FileAnalysis& analysis) {
    return JsonRecord(analysis).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kestrel::writers
