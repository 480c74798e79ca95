#pragma once

// The HTML report of analyses: each file's JSON record with its curve, drawn by report/'s page.

#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>

#include "analysis/analysis.h"

namespace kestrel::writers {

// The curve as the page reads it: {"window", "step", "expected_random", "start": [...], "end": [...],
// "min": [...], "mean": [...], "max": [...]}, one array entry per point.
nlohmann::json CurveJson(const analysis::Curve& curve);

// The file's JSON record (JsonLine) with its curve, when it has one, under "curve", as text and as a tree.
std::string ReportRecordText(const analysis::FileAnalysis& analysis);
nlohmann::json ReportRecord(const analysis::FileAnalysis& analysis);

// One self-contained page over the analyses, in their order.
void WriteHtmlReport(std::ostream& out, std::span<const analysis::FileAnalysis> analyses);

}  // namespace kestrel::writers
