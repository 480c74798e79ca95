#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analyze_many.h"
#include "cli/commands.h"
#include "cli/diagnostic.h"
#include "cli/exit_codes.h"
#include "cli/operand.h"
#include "cli/path_walk.h"
#include "cli/progress_bar.h"
#include "cli/walk_record.h"
#include "core/scan/deep_scan.h"
#include "formats/file_map.h"
#include "formats/utf8_text.h"
#include "writers/csv_table.h"
#include "writers/json_record.h"
#include "writers/text_table.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;

// How long the printing thread waits for the next file before it looks at the progress line again.
constexpr std::chrono::milliseconds kTick{50};

// One path's output, made on a worker: the JSON line or table for stdout, the line for stderr.
struct MapOutput {
    std::string out;
    std::string err;
    std::uint64_t bytes = 0;
    bool file = false;  // a file handed to the map, rather than a path the walk skipped or failed
    bool failed = false;
    bool skipped = false;
};

// A record of the map's shape for a path the map was not given: its status and why.
MapOutput WalkOutput(const WalkEntry& entry, bool json) {
    MapOutput output;
    output.skipped = entry.kind == WalkKind::kSkipped;
    output.failed = !output.skipped;
    if (json) {
        output.out = WalkRecordJson(entry) + '\n';
    } else {
        const std::string status =
            output.skipped ? "skipped" : std::string(StatusName(formats::MapStatus::kOpenError));
        std::ostringstream err;
        WriteDiagnostic(err, entry.path + ": " + status + ": " + entry.reason);
        output.err = err.str();
    }
    return output;
}

// Text rows fit the terminal standard output is, COLUMNS wide when that says a width, unless --wide; rows
// going to a file or a pipe keep every character.
writers::TableLayout TextLayout(const CliRequest& request) {
    writers::TableLayout layout;
    layout.allReasons = request.verbose;
    if (request.wide || ::isatty(STDOUT_FILENO) == 0) {
        return layout;
    }
    const char* columns = std::getenv("COLUMNS");
    std::size_t width = 0;
    if (columns != nullptr) {
        const std::string_view text(columns);
        std::from_chars(text.data(), text.data() + text.size(), width);
    }
    layout.width = width > 0 ? width : TerminalWidth(STDOUT_FILENO).value_or(0);
    return layout;
}

MapOutput FileOutput(const analysis::FileAnalysis& analyzed, const CliRequest& request,
                     const writers::TableLayout& layout) {
    const formats::FileMap& map = analyzed.map;
    MapOutput output;
    output.bytes = map.size;
    output.file = true;
    output.failed = map.status != formats::MapStatus::kOk;
    // A record can be tens of MiB (a file at the region cap): its text is made once, never copied.
    if (request.json) {
        output.out = writers::JsonLine(analyzed);
        output.out += '\n';
    } else if (request.csv) {
        std::ostringstream out;
        writers::WriteCsvRows(out, analyzed);
        output.out = std::move(out).str();
    } else if (!output.failed) {
        std::ostringstream out;
        writers::WriteTextTable(out, analyzed, layout);
        output.out = std::move(out).str();
    } else {
        std::ostringstream err;
        WriteDiagnostic(err,
                        map.path + ": " + std::string(formats::StatusName(map.status)) + ": " + map.error);
        output.err = std::move(err).str();
    }
    return output;
}

// Without -r a folder named is a failure; one line says how to map what it holds.
void WriteFolderHint(std::ostream& err, const std::vector<std::string>& paths) {
    std::vector<const std::string*> folders;
    for (const std::string& path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            folders.push_back(&path);
        }
    }
    if (folders.empty()) {
        return;
    }
    WriteDiagnostic(err, folders.size() == 1 ? *folders[0] + " is a folder: map -r maps the files below it"
                                             : *folders[0] + " and " + std::to_string(folders.size() - 1) +
                                                   " more are folders: map -r maps the files below them");
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int RunMap(const CliRequest& request, std::ostream& out, std::ostream& err) {
    const Clock::time_point start = Clock::now();
    std::optional<ProgressBar> bar;
    if (!request.quiet && TerminalWidth(STDERR_FILENO)) {
        bar.emplace(err, STDERR_FILENO);
    }
    // Output on the same terminal must not land in the middle of the line.
    const bool sharedTerminal = bar && ::isatty(STDOUT_FILENO) != 0;

    if (request.csv) {
        writers::WriteCsvHeader(out);
    }
    // 0: every processor the process may run on, counted as deep counts them.
    const unsigned jobs = DeepScanThreadCount(request.jobs);
    const writers::TableLayout layout = TextLayout(request);
    analysis::AnalyzeMany<MapOutput> runner(
        jobs,
        [&request, &layout](const analysis::FileAnalysis& analyzed) {
            return FileOutput(analyzed, request, layout);
        },
        [](const MapOutput& output) { return output.out.size() + output.err.size(); }, MapRunLimits(jobs),
        [](const std::string& path, const analysis::AnalysisOptions& options) {
            return AnalyzeOperand(path, options);
        });

    // The walk runs on a thread of its own, ahead of the workers, so that mapping starts with the first file
    // it finds; it stops early when the run does.
    std::atomic<std::size_t> found{0};
    std::atomic<std::uint64_t> foundBytes{0};
    std::atomic<bool> walked{false};
    // One file named takes every job; among many, a file takes the workers idle when it starts.
    analysis::AnalysisOptions options;
    std::error_code notFolder;
    options.threads =
        request.paths.size() == 1 && !std::filesystem::is_directory(request.paths[0], notFolder) ? jobs : 0;
    const std::jthread walker([&](const std::stop_token& stop) {
        WalkOptions walk;
        walk.recursive = request.recursive;
        walk.follow = request.follow;
        WalkPaths(request.paths, walk, [&](WalkEntry entry) {
            foundBytes += entry.size;
            ++found;
            if (entry.kind == WalkKind::kFile) {
                runner.Add(entry.path, options);
            } else {
                runner.AddOutput(WalkOutput(entry, request.json));
            }
            return !stop.stop_requested();
        });
        walked = true;
        runner.Close();
    });

    RunCounts counts;
    const auto showProgress = [&] {
        if (bar && bar->Due()) {
            if (sharedTerminal) {
                out.flush();
            }
            counts.complete = walked;
            counts.total = found;
            counts.totalBytes = foundBytes;
            bar->Draw(ProgressLine(counts, Seconds(start), bar->Width()));
        }
    };
    // A full disk or a closed pipe ends the run: RunCli reports the output that did not arrive.
    while (!runner.Finished() && out) {
        std::vector<MapOutput> ready = runner.NextReady(std::chrono::milliseconds{0});
        if (ready.empty()) {
            // Each file's output leaves as soon as it is ready and nothing else is, so a run can be followed.
            out.flush();
            ready = runner.NextReady(kTick);
        }
        for (const MapOutput& output : ready) {
            ++counts.done;
            counts.bytes += output.bytes;
            counts.files += output.file ? 1 : 0;
            counts.failed += output.failed ? 1 : 0;
            counts.skipped += output.skipped ? 1 : 0;
            if (bar && (!output.err.empty() || (sharedTerminal && !output.out.empty()))) {
                bar->Clear();
            }
            out << output.out;
            err << output.err;
        }
        showProgress();
    }
    out.flush();
    if (bar) {
        bar->Clear();
    }
    if (!request.recursive && counts.failed > 0) {
        WriteFolderHint(err, request.paths);
    }
    if (!request.quiet) {
        err << SummaryLine(counts, Seconds(start)) << '\n';
    }
    return counts.failed > 0 ? kExitLoadFailed : kExitOk;
}

}  // namespace kestrel
