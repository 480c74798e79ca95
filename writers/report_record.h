#pragma once

// The records of the HTML report: a file's map record with its curve.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "analysis/curve.h"

namespace kestrel::writers {

// The curve as the page reads it: {"window", "step", "expected_random", "start": [...], "end": [...],
// "min": [...], "mean": [...], "max": [...]}, one array entry per point.
nlohmann::json CurveJson(const analysis::Curve& curve);

// The record kestrel-cli map --json gives the file (the map with each region's statistics, verdict, reasons
// and segments) with its curve under "curve": the map, the statistics and the curve from one read of the
// file. A file that does not map keeps the map's status and error, and has no curve.
nlohmann::json ReportRecord(const std::string& path, const analysis::CurveOptions& options = {});

}  // namespace kestrel::writers
