#pragma once

// Kestrel's HTML reports: one self-contained page over the map records of files, and two records compared. A
// record is the JSON object the map writes for a file (path, status, size, entropy, slices with their
// regions, and the verdicts when they were judged); the page reads every field as optional, so a record
// without verdicts or of a file that failed still shows what it has.

#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>

namespace kestrel::report {

// One HTML page for the records (a JSON array, each record optionally with its "curve"): scripts, styles and
// data inline, nothing fetched when it is opened.
void WriteReportHtml(std::ostream& out, const nlohmann::json& records);
// The same page from records that are JSON text already (each one object, as the map writes it), so that a
// large record is never held as a tree.
void WriteReportHtmlFromText(std::ostream& out, std::span<const std::string> records);

enum class Align { kOffset, kRegions };

// Two records compared: their regions matched by slice, kind and name (in offset order where those repeat),
// with the change in size, entropy and verdict of each pair and the regions only one file has. With
// kRegions it adds the anchors that map the second file's offsets onto the first's, region by region.
nlohmann::json DiffRecords(const nlohmann::json& a, const nlohmann::json& b, Align align);

// The HTML page of a comparison: both records and their DiffRecords result.
void WriteDiffHtml(std::ostream& out, const nlohmann::json& a, const nlohmann::json& b,
                   const nlohmann::json& diff);

}  // namespace kestrel::report
