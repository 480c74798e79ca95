/*
 * Builds each analysis's JSON record as text and hands all of them to the report page writer in
 * one call. The curve is spliced into the text JsonLine returns, so the record need not be parsed
 * here; ReportRecord parses that same text for callers who want a tree.
 */
#include "writers/html_report.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/report.h"
#include "writers/json_record.h"

namespace kestrel::writers {

// The arrays run in parallel: entry i of each belongs to point i, so every point must add to all
// five.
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

std::string ReportRecordText(const analysis::FileAnalysis& analysis) {
    // JsonLine must end in the closing brace, with no newline after it, since pop_back drops
    // exactly one character. The record always has keys, so the leading comma is valid.
    std::string record = JsonLine(analysis);
    if (analysis.curve) {
        // The record is one object: the curve goes in before its closing brace.
        record.pop_back();
        record += ",\"curve\":";
        record += CurveJson(*analysis.curve).dump();
        record += '}';
    }
    return record;
}

nlohmann::json ReportRecord(const analysis::FileAnalysis& analysis) {
    return nlohmann::json::parse(ReportRecordText(analysis));
}

void WriteHtmlReport(std::ostream& out, std::span<const analysis::FileAnalysis> analyses) {
    std::vector<std::string> records;
    records.reserve(analyses.size());
    for (const analysis::FileAnalysis& analysis : analyses) {
        records.push_back(ReportRecordText(analysis));
    }
    report::WriteReportHtmlFromText(out, records);
}

}  // namespace kestrel::writers
