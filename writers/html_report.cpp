#include "writers/html_report.h"

#include <nlohmann/json.hpp>

#include "report/report.h"
#include "writers/json_record.h"

namespace kestrel::writers {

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
    return {{"window", curve.window},    {"step", curve.step},    {"expected_random", curve.expectedRandom},
            {"start", std::move(start)}, {"end", std::move(end)}, {"min", std::move(min)},
            {"mean", std::move(mean)},   {"max", std::move(max)}};
}

nlohmann::json ReportRecord(const analysis::FileAnalysis& analysis) {
    // The map keeps its keys in order; the report's records need not. The page's text replaces what is not
    // UTF-8 when it is written.
    nlohmann::json record = nlohmann::json::parse(JsonLine(analysis));
    if (analysis.curve) {
        record["curve"] = CurveJson(*analysis.curve);
    }
    return record;
}

void WriteHtmlReport(std::ostream& out, std::span<const analysis::FileAnalysis> analyses) {
    nlohmann::json records = nlohmann::json::array();
    for (const analysis::FileAnalysis& analysis : analyses) {
        records.push_back(ReportRecord(analysis));
    }
    report::WriteReportHtml(out, records);
}

}  // namespace kestrel::writers
