/*
 * Builds a file's report record from a single read: an observer that fans out feeds the statistics
 * and the curve builder while the file is mapped. The map is then turned into JSON, the statistics
 * are added to it, and the curve is attached last. The pass must have ended before the statistics
 * are used or the curve is finished. A file that cannot be opened still yields a record, with its
 * status and error.
 */
#include <nlohmann/json.hpp>
#include <optional>

#include "writers/report_record.h"

#include "analysis/region_statistics.h"
#include "formats/byte_source.h"
#include "formats/file_map.h"
#include "writers/json_record.h"

namespace kestrel::writers {
namespace {

// Hands the map's one pass to two observers: the statistics and the curve.
class BothObservers final : public formats::PassObserver {
  public:
    BothObservers(formats::PassObserver& first, formats::PassObserver& second)
        : first_(first), second_(second) {}

    // Both observers see the same calls in the same order, as if each had the pass to itself; they
    // are held by reference and must outlive it.
    void Begin(std::span<const formats::RegionExtent> extents) override {
        first_.Begin(extents);
        second_.Begin(extents);
    }
    void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        first_.Bytes(offset, bytes);
        second_.Bytes(offset, bytes);
    }
    void End() override {
        first_.End();
        second_.End();
    }

  private:
    formats::PassObserver& first_;
    formats::PassObserver& second_;
};

}  // namespace

nlohmann::json CurveJson(const analysis::Curve& curve) {
    nlohmann::json start = nlohmann::json::array();
    nlohmann::json end = nlohmann::json::array();
    nlohmann::json min = nlohmann::json::array();
    nlohmann::json mean = nlohmann::json::array();
    nlohmann::json max = nlohmann::json::array();
    for (const analysis::CurvePoint& point : curve.points) {
        start.push_back(point.start);
        end.push_back(point.end);
        min.push_back(point.min);
        mean.push_back(point.mean);
        max.push_back(point.max);
    }
    // Each inner pair begins with a string, so the library makes the list an object rather than an
    // array of arrays.
    return {{"window", curve.window},    {"step", curve.step},    {"expected_random", curve.expectedRandom},
            {"start", std::move(start)}, {"end", std::move(end)}, {"min", std::move(min)},
            {"mean", std::move(mean)},   {"max", std::move(max)}};
}

nlohmann::json ReportRecord(const std::string& path, const analysis::CurveOptions& options) {
    formats::OpenedSource opened = formats::OpenFileSource(path);
    formats::FileMap map;
    analysis::MapStatistics statistics;
    std::optional<analysis::CurveBuilder> curve;
    if (opened.source == nullptr) {
        map.path = path;
        map.status = formats::MapStatus::kOpenError;
        map.error = opened.error;
    } else {
        // The builder needs the file's size up front, so it exists just when the source opened.
        curve.emplace(opened.source->Size(), options);
        BothObservers both(statistics, *curve);
        formats::MapOptions mapOptions;
        mapOptions.observer = &both;
        map = formats::MapSource(*opened.source, path, mapOptions);
    }
    nlohmann::ordered_json mapped = MapRecord(map);
    AddStatistics(mapped, map, statistics);
    // The map keeps its keys in order; the report's records need not. The page's text replaces what is not
    // UTF-8 when it is written.
    nlohmann::json record = mapped;
    // A read that fails midway can leave a builder with part of the bytes; the status check keeps
    // such a curve out.
    if (map.status == formats::MapStatus::kOk && curve) {
        analysis::CurveResult result = curve->Finish();
        if (result.curve) {
            record["curve"] = CurveJson(*result.curve);
        }
    }
    return record;
}

}  // namespace kestrel::writers
