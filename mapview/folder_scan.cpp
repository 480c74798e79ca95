/*
 * Turns a walk over files and folders into a stream of table rows: each file found is analysed by
 * itself, read through a short-lived MapModel for its texts, and handed to onRow before the walk
 * goes on to the next.
 */
#include "mapview/folder_scan.h"

#include <algorithm>

#include "cli/path_walk.h"
#include "core/printable_text.h"
#include "mapview/file_analysis.h"
#include "mapview/map_model.h"

namespace kestrel::mapview {

void ScanPaths(const std::vector<std::string>& operands, const std::function<void(FolderRow)>& onRow,
               const std::function<void(std::size_t done)>& progress, const std::atomic<bool>& cancel) {
    WalkOptions walk;
    walk.recursive = true;
    std::size_t done = 0;
    AnalysisOptions options;
    options.curve = false;
    options.reader = false;
    WalkPaths(operands, walk, [&](WalkEntry entry) {
        if (cancel.load()) {
            return false;
        }
        if (entry.kind != WalkKind::kFile) {
            return true;
        }
        const MapModel model(AnalyzeFile(entry.path, {}, cancel, options));
        FolderRow row;
        row.path = entry.path;
        // A file that did not load keeps the size the walk found, and its verdict column carries
        // the problem text instead.
        row.size = model.Loaded() ? model.map().size : entry.size;
        if (model.Loaded()) {
            row.format = model.formatText();
            row.verdict = model.verdictText();
            row.unexpected = static_cast<int>(std::count_if(model.findings().begin(), model.findings().end(),
                                                            [](const Finding& f) { return f.unexpected; }));
        } else {
            row.verdict = model.Problem();
        }
        onRow(std::move(row));
        if (progress) {
            progress(++done);
        }
        // Tested again after the row is delivered, so the file in hand when cancel was set still
        // gets its row.
        return !cancel.load();
    });
}

}  // namespace kestrel::mapview
