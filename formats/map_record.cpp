/*
 * Builds an ordered JSON object from a finished FileMap, which it leaves unchanged. MapRecord
 * walks the slices and the file's own regions, RegionRecord makes the entry of each region, and
 * small helpers turn absent values into null and vectors into arrays. The path and the error go
 * through TextAsUtf8, region names and warnings through NameAsUtf8. Keys come out in the order
 * they are first assigned, so moving an assignment changes the output.
 */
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

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when it does not start with one.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The text must not be empty, which the loop in TextAsUtf8 ensures.
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the byte after the lead (no overlongs, surrogates)
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong form and ED A0 80 the surrogate U+D800, so these two leads
        // narrow the range of the second byte.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        // F4 90 would begin a code point above U+10FFFF.
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string TextAsUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Dropping one byte, not the whole broken sequence, lets the next byte start afresh:
            // C3 41 becomes U+FFFD and "A".
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string NameAsUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x80) {
            out.push_back(c);
        } else {
            // A code from 0x80 to 0xFF needs two bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
            // 0x29 = 0xA9.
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
    // This key is present only when true; the others are written for every region, with null for
    // an absent value.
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

Json MapRecord(const FileMap& map) {
    Json record = Json::object();
    record["path"] = TextAsUtf8(map.path);
    record["status"] = std::string(StatusName(map.status));
    record["size"] = map.size;
    // A failed map ends here, with path, status, size and error and none of the keys below.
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
        // A raw slice has a null machine and, further down, a reason; the other formats have no
        // reason key.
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
