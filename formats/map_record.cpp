#include "formats/map_record.h"

namespace kestrel::formats {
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

std::string NameAsUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

Json RegionRecord(const Region& region) {
    Json record = Json::object();
    record["kind"] = std::string(KindName(region.kind));
    record["name"] = NameAsUtf8(region.name);
    record["offset"] = region.offset;
    record["size"] = region.size;
    record["address"] = Optional(region.address);
    record["vsize"] = Optional(region.vsize);
    record["entropy"] = region.entropy;
    record["truncated"] = region.truncated;
    record["index"] = Optional(region.index);
    return record;
}

Json MapRecord(const FileMap& map) {
    Json record = Json::object();
    record["path"] = map.path;
    record["status"] = std::string(StatusName(map.status));
    record["size"] = map.size;
    if (map.status != MapStatus::kOk) {
        record["error"] = map.error;
        return record;
    }
    record["entropy"] = map.entropy;
    record["fat"] = map.fat;
    Json slices = Json::array();
    for (const Slice& slice : map.slices) {
        Json item = Json::object();
        item["format"] = std::string(FormatName(slice.format));
        item["machine"] = slice.format == SliceFormat::kRaw ? Json(nullptr) : Json(slice.machine);
        item["endian"] = slice.endian ? Json(std::string(EndianName(*slice.endian))) : Json(nullptr);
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

}  // namespace kestrel::formats
