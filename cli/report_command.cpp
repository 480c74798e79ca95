#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <sstream>

#include "analysis/analysis.h"
#include "cli/commands.h"
#include "cli/diagnostic.h"
#include "cli/diff_text.h"
#include "cli/exit_codes.h"
#include "cli/operand.h"
#include "cli/whole_file.h"
#include "core/scan/deep_scan.h"
#include "formats/utf8_text.h"
#include "report/report.h"
#include "writers/html_report.h"

namespace kestrel {
namespace {

analysis::AnalysisOptions AnalysisOptionsOf(const CliRequest& request) {
    analysis::CurveOptions curve;
    if (request.window != 0) {
        curve.window = request.window;
    }
    if (request.points != 0) {
        curve.points = request.points;
    }
    analysis::AnalysisOptions options;
    options.curve = curve;
    // A large file's pass on every core, as map's on one file.
    options.threads = DeepScanThreadCount(0);
    return options;
}

// Each file's analysis with its curve; a file that does not load is said on err, keeps its record, and makes
// the code 8.
analysis::FileAnalysis Analyze(const std::string& path, const CliRequest& request, std::ostream& err,
                               int& code) {
    analysis::FileAnalysis analyzed = AnalyzeOperand(path, AnalysisOptionsOf(request));
    if (analyzed.map.status != formats::MapStatus::kOk) {
        WriteDiagnostic(err, path + ": " + std::string(formats::StatusName(analyzed.map.status)) + ": " +
                                 formats::TextAsUtf8(analyzed.map.error));
        code = kExitLoadFailed;
    }
    return analyzed;
}

// Writes the page to the file named by the request ("-" for standard output) as a whole: a failed write
// leaves the file as it was. False when it could not.
bool WritePage(const CliRequest& request, std::ostream& out, std::ostream& err,
               const std::function<void(std::ostream&)>& write) {
    if (request.outputPath == "-") {
        // The stream's state is not tested here; RunCli flushes and checks it after the command.
        write(out);
        return true;
    }
    std::ostringstream page;
    write(page);
    const std::string text = page.str();
    const auto failure = WriteWholeFile(
        request.outputPath, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (failure) {
        WriteDiagnostic(err, "cannot write " + request.outputPath + ": " + *failure);
        return false;
    }
    return true;
}

}  // namespace

int RunReport(const CliRequest& request, std::ostream& out, std::ostream& err) {
    int code = kExitOk;
    std::vector<analysis::FileAnalysis> analyses;
    for (const std::string& path : request.paths) {
        analyses.push_back(Analyze(path, request, err, code));
    }
    if (!WritePage(request, out, err,
                   [&](std::ostream& page) { writers::WriteHtmlReport(page, analyses); })) {
        return kExitFailed;
    }
    return code;
}

int RunDiff(const CliRequest& request, std::ostream& out, std::ostream& err) {
    int code = kExitOk;
    const nlohmann::json a = writers::ReportRecord(Analyze(request.paths[0], request, err, code));
    const nlohmann::json b = writers::ReportRecord(Analyze(request.paths[1], request, err, code));
    const nlohmann::json diff =
        report::DiffRecords(a, b, request.alignRegions ? report::Align::kRegions : report::Align::kOffset);
    if (!request.outputPath.empty() &&
        !WritePage(request, out, err, [&](std::ostream& page) { report::WriteDiffHtml(page, a, b, diff); })) {
        return kExitFailed;
    }
    if (request.json) {
        out << diff.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else if (request.outputPath != "-") {
        WriteDiffText(out, diff);
    }
    return code;
}

}  // namespace kestrel
