#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <sstream>

#include "cli/commands.h"
#include "cli/diagnostic.h"
#include "cli/diff_text.h"
#include "cli/exit_codes.h"
#include "cli/whole_file.h"
#include "report/report.h"
#include "writers/report_record.h"

namespace kestrel {
namespace {

analysis::CurveOptions CurveOptionsOf(const CliRequest& request) {
    analysis::CurveOptions options;
    if (request.window != 0) {
        options.window = request.window;
    }
    if (request.points != 0) {
        options.points = request.points;
    }
    return options;
}

// Each file's record; a file that does not load is said on err, keeps its record, and makes the code 8.
nlohmann::json Record(const std::string& path, const CliRequest& request, std::ostream& err, int& code) {
    nlohmann::json record = writers::ReportRecord(path, CurveOptionsOf(request));
    if (record.value("status", "") != "ok") {
        WriteDiagnostic(err, path + ": " + record.value("status", "") + ": " + record.value("error", ""));
        code = kExitLoadFailed;
    }
    return record;
}

// Writes the page to the file named by the request ("-" for standard output) as a whole: a failed write
// leaves the file as it was. False when it could not.
bool WritePage(const CliRequest& request, std::ostream& out, std::ostream& err,
               const std::function<void(std::ostream&)>& write) {
    if (request.outputPath == "-") {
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
    nlohmann::json records = nlohmann::json::array();
    for (const std::string& path : request.paths) {
        records.push_back(Record(path, request, err, code));
    }
    if (!WritePage(request, out, err, [&](std::ostream& page) { report::WriteReportHtml(page, records); })) {
        return kExitFailed;
    }
    return code;
}

int RunDiff(const CliRequest& request, std::ostream& out, std::ostream& err) {
    int code = kExitOk;
    const nlohmann::json a = Record(request.paths[0], request, err, code);
    const nlohmann::json b = Record(request.paths[1], request, err, code);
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
