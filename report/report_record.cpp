/*
 * Maps one file with a CurveBuilder watching as the observer, turns the map into JSON and attaches
 * the finished curve. A file that cannot be opened still yields a record, made from its path, the
 * open error status and the error text.
 */
#include <nlohmann/json.hpp>
#include <optional>

#include "formats/byte_source.h"
#include "formats/file_map.h"
#include "formats/map_record.h"
#include "report/report.h"

namespace kestrel::report {

nlohmann::json ReportRecord(const std::string& path, const CurveOptions& options) {
    formats::OpenedSource opened = formats::OpenFileSource(path);
    formats::FileMap map;
    std::optional<CurveBuilder> curve;
    if (opened.source == nullptr) {
        map.path = path;
        map.status = formats::MapStatus::kOpenError;
        map.error = opened.error;
    } else {
        curve.emplace(opened.source->Size(), options);
        formats::MapOptions mapOptions;
        mapOptions.observer = &*curve;
        map = formats::MapSource(*opened.source, path, mapOptions);
    }
    // The map keeps its keys in order; the report's records need not.
    nlohmann::json record = nlohmann::json::parse(
        formats::MapRecord(map).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Finish runs only after a map that ended in kOk; otherwise, or when its result holds no
    // curve, the record has no "curve" key.
    if (map.status == formats::MapStatus::kOk && curve) {
        CurveResult result = curve->Finish();
        if (result.curve) {
            record["curve"] = CurveJson(*result.curve);
        }
    }
    return record;
}

}  // namespace kestrel::report
