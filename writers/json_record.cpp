#include "writers/json_record.h"

#include "core/printable_text.h"
#include "formats/utf8_text.h"

namespace kestrel::writers {

using formats::FileMap;
using formats::MapStatus;
using formats::NameAsUtf8;
using formats::Region;
using formats::Slice;
using formats::SliceFormat;
using formats::TextAsUtf8;

namespace {

using Json = nlohmann::ordered_json;

Json Optional(const std::optional<std::uint64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json Regions(const std::vector<Region>& regions) {
    Json list = Json::array();
    for (const Region& region : regions) {
        list.push_back(RegionRecord(region));
    }
    return list;
}

Json Warnings(const std::vector<std::string>& warnings) {
    Json list = Json::array();
    for (const std::string& warning : warnings) {
        list.push_back(NameAsUtf8(warning));
    }
    return list;
}

}  // namespace

Json RegionRecord(const Region& region) {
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
    return record;
}

void AddPath(Json& record, const std::string& path) {
    record["path"] = TextAsUtf8(path);
    if (!IsUtf8(path)) {
        record["path_bytes"] = EscapedBytes(path);
    }
}

Json MapRecord(const FileMap& map) {
    Json record = Json::object();
    AddPath(record, map.path);
    record["status"] = std::string(StatusName(map.status));
    record["size"] = map.size;
    if (map.status != MapStatus::kOk) {
        record["error"] = TextAsUtf8(map.error);
        return record;
    }
    record["entropy"] = map.entropy;
    record["fat"] = map.fat;
    Json slices = Json::array();
    for (const Slice& slice : map.slices) {
        Json item = Json::object();
        item["format"] = std::string(FormatName(slice.format));
        item["machine"] = slice.format == SliceFormat::kRaw ? Json(nullptr) : Json(slice.machine);
        item["endian"] = slice.endian ? Json(std::string(formats::EndianName(*slice.endian))) : Json(nullptr);
        item["offset"] = slice.offset;
        item["size"] = slice.size;
        if (slice.format == SliceFormat::kRaw) {
            item["reason"] = slice.reason;
        }
        item["regions"] = Regions(slice.regions);
        item["warnings"] = Warnings(slice.warnings);
        slices.push_back(std::move(item));
    }
    record["slices"] = std::move(slices);
    record["regions"] = Regions(map.regions);
    record["warnings"] = Warnings(map.warnings);
    return record;
}

}  // namespace kestrel::writers
