/*
 * Turns one finished analysis into what a map view shows, and keeps the view's state: the visible
 * range, the selection and which groups are unfolded. The constructor flattens the regions of
 * slices, file and embedded files into rows_, then derives facts, findings and groups of lanes
 * from them, referring to regions by their index in rows_. Selections by region, finding, curve
 * point or arrow movement all pass through SelectRegion, which keeps the three selected items in
 * step. Zoom, Reveal and Pan change the visible range, and Pan is the step that brings it back
 * inside the file.
 */
#include "mapview/map_model.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <tuple>

#include "core/printable_text.h"

namespace kestrel::mapview {
namespace {

// Lanes are built in this order within each group, and only for the kinds listed: a region of a
// kind left out would have a table row but no lane, so LaneOf would not find it.
constexpr formats::RegionKind kLaneOrder[] = {
    formats::RegionKind::kHeader,   formats::RegionKind::kTable,       formats::RegionKind::kSegment,
    formats::RegionKind::kSection,  formats::RegionKind::kCertificate, formats::RegionKind::kOverlay,
    formats::RegionKind::kEmbedded, formats::RegionKind::kGap,         formats::RegionKind::kRaw};

// The narrowest view: a few bytes, so that a one-byte region can be looked at on its own.
constexpr double kNarrowestView = 8.0;

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which bytes above 0x7F can be in a signed char.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The buffer bounds the text to 31 characters; a longer number would be cut off, not written past
// the end.
std::string Fixed(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// "section .text"; "overlay" where the name only repeats the kind.
std::string RegionTitle(const RegionRow& row) {
    const std::string kind(formats::KindName(row.kind));
    return row.name.empty() || row.name == kind ? kind : kind + " " + row.name;
}

// The verdicts that make BuildFindings raise a finding of its own when the analysis gives none.
bool HighEntropy(stats::Verdict verdict) {
    return verdict == stats::Verdict::kCompressed || verdict == stats::Verdict::kRandom;
}

}  // namespace

const char* ColumnTitle(Column column) {
    switch (column) {
        case Column::kArchitecture:
            return "Architecture";
        case Column::kKind:
            return "Kind";
        case Column::kName:
            return "Name";
        case Column::kOffset:
            return "Offset";
        case Column::kSize:
            return "Size";
        case Column::kAddress:
            return "Address";
        case Column::kEntropy:
            return "Entropy";
        case Column::kVerdict:
            return "Verdict";
        case Column::kReasons:
            return "Reasons";
    }
    return "";
}

// Divides by 1024 until the value drops below it or the units run out: 1536 bytes give "1.5 KiB",
// and 5242880 bytes pass through 5120.0 KiB to "5.0 MiB". Below 1024 the count is exact.
std::string HumanSize(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return Fixed(value, 1) + " " + units[unit];
}

// The longest result, "0x" with sixteen digits and the terminator, takes 19 of the 24 bytes.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    return text;
}

// The order of the calls matters: BuildFacts counts rows_ and embedded_, BuildFindings searches
// rows_, and BuildGroups sorts rows_ into lanes and takes titles from embedded_, so BuildRows has
// to run first.
MapModel::MapModel(const AnalyzedFile& file) : cancelled_(file.analysis.cancelled) {
    BuildRows(file);
    BuildFacts(file);
    BuildFindings(file);
    BuildGroups();
    curve_ = file.analysis.curve;
    reader_ = file.reader;
    // An empty file still gets a view one byte wide, because OffsetToX divides by the width of the
    // view.
    viewEnd_ = std::max<double>(1.0, static_cast<double>(map_.size));
}

std::string MapModel::Problem() const {
    // Asked before the status, since a cancelled pass also leaves an error in the map and would
    // otherwise be reported as a file that cannot be read.
    if (cancelled_) {
        return "The analysis was cancelled.";
    }
    switch (map_.status) {
        case formats::MapStatus::kOk:
            return "";
        case formats::MapStatus::kOpenError:
            return "Cannot open " + PrintableText(map_.path) + ": " + PrintableText(map_.error);
        case formats::MapStatus::kReadError:
            return "Cannot read " + PrintableText(map_.path) + " in full: " + PrintableText(map_.error);
    }
    return "";
}

// Fills map_, rows_ and embedded_. The regions themselves move into rows_ as one flat list, where
// a row's id is its index; the slice and embedded numbers on each row tell later steps where it
// came from.
void MapModel::BuildRows(const AnalyzedFile& file) {
    const formats::FileMap& map = file.analysis.map;
    map_.path = map.path;
    map_.status = map.status;
    map_.error = map.error;
    map_.size = map.size;
    map_.entropy = map.entropy;
    map_.fat = map.fat;
    map_.warnings = map.warnings;
    // In the analysis's order of region ids: each slice's regions, then the file's own.
    const auto add = [&](const formats::Region& region, int slice, const std::string& architecture) {
        RegionRow row;
        // Taken before the push, so the id equals the index the row is about to get. With slices
        // of three and two regions and one region of the file's own, the ids are 0 to 2, 3 to 4,
        // and 5.
        row.id = rows_.size();
        row.slice = slice;
        row.kind = region.kind;
        row.name = PrintableText(region.name);
        row.offset = region.offset;
        row.size = region.size;
        row.address = region.address;
        row.entropy = region.entropy;
        row.architecture = architecture;
        // The analysis is asked for a result only when the map is complete and the id is within
        // its regions; otherwise the row keeps no verdict, reasons or segments.
        const analysis::RegionResult* result =
            file.analysis.map.status == formats::MapStatus::kOk && row.id < file.analysis.regions.size()
                ? file.analysis.Result(analysis::RegionId{row.id})
                : nullptr;
        if (result != nullptr) {
            row.verdict = result->judgement.verdict;
            row.reasons = result->judgement.reasons;
            if (result->segments) {
                row.segments = *result->segments;
            }
        }
        rows_.push_back(std::move(row));
    };
    for (std::size_t s = 0; s < map.slices.size(); ++s) {
        const formats::Slice& slice = map.slices[s];
        // The slice is kept for its format, machine, offset and size, without its regions, which
        // would duplicate rows_.
        formats::Slice kept = slice;
        kept.regions.clear();
        map_.slices.push_back(std::move(kept));
        for (const formats::Region& region : slice.regions) {
            add(region, static_cast<int>(s), PrintableText(slice.machine));
        }
    }
    // Slice -1 marks a region that belongs to the file as a whole; BuildGroups looks for it under
    // the same number.
    for (const formats::Region& region : map.regions) {
        add(region, -1, "");
    }
    // After the analysis's regions, so that their ids stay the analysis's. A stream's decoded bytes have
    // offsets of their own, which do not lie on the file's scale: only embedded files are drawn nested.
    for (const analysis::NestedAnalysis& nested : file.analysis.nested) {
        // The bound on the region id guards the two lookups in rows_ below, which take the place
        // and size of the embedded file from the region that holds it.
        if (nested.decoded || nested.analysis == nullptr || nested.region.value >= rows_.size() ||
            nested.analysis->map.status != formats::MapStatus::kOk) {
            continue;
        }
        const analysis::FileAnalysis& inside = *nested.analysis;
        NestedMap entry;
        entry.region = nested.region.value;
        entry.offset = rows_[entry.region].offset;
        entry.size = rows_[entry.region].size;
        for (const formats::Slice& slice : inside.map.slices) {
            entry.format +=
                (entry.format.empty() ? "" : ", ") + std::string(formats::FormatName(slice.format));
        }
        // Taken before the push, so it is the index of the new entry; the rows below carry it to
        // lead back to their embedded file.
        const int index = static_cast<int>(embedded_.size());
        embedded_.push_back(std::move(entry));
        // In the nested analysis's order of ids: each slice's regions, then its own.
        std::size_t id = 0;
        // Two counters run here: row.id goes on through rows_, while id starts at 0 for each
        // embedded file and counts in its own analysis.
        const auto addNested = [&](const formats::Region& region, const std::string& machine) {
            RegionRow row;
            row.id = rows_.size();
            row.embedded = index;
            row.kind = region.kind;
            row.name = PrintableText(region.name);
            // Nested offsets count from the start of the embedded file, so the base puts them on
            // the outer file's scale: base 0x2000 and offset 0x400 give 0x2400. The address stays
            // as the embedded image states it.
            row.offset = nested.base + region.offset;
            row.size = region.size;
            row.address = region.address;
            row.entropy = region.entropy;
            row.architecture = machine;
            // The increment happens whether or not a result comes back, so the next region is
            // still matched with its own result.
            if (const analysis::RegionResult* result = inside.Result(analysis::RegionId{id++})) {
                row.verdict = result->judgement.verdict;
                row.reasons = result->judgement.reasons;
                if (result->segments) {
                    // Segments are taken by value, because their bounds are shifted to the outer
                    // file's scale while the analysis stays as it was.
                    for (stats::Segment segment : *result->segments) {
                        segment.start += nested.base;
                        segment.end += nested.base;
                        row.segments.push_back(segment);
                    }
                }
            }
            rows_.push_back(std::move(row));
        };
        for (const formats::Slice& slice : inside.map.slices) {
            for (const formats::Region& region : slice.regions) {
                addNested(region, PrintableText(slice.machine));
            }
        }
        for (const formats::Region& region : inside.map.regions) {
            addNested(region, "");
        }
    }
}

// Builds the label and value pairs, the headline and the texts for format and verdict. For a file
// that did not load, the facts end with the problem, which is the headline too.
void MapModel::BuildFacts(const AnalyzedFile& file) {
    facts_.push_back({"File", PrintableText(map_.path)});
    if (!Loaded()) {
        facts_.push_back({"Problem", Problem()});
        headline_ = Problem();
        return;
    }
    std::string formats, machines;
    for (const formats::Slice& slice : map_.slices) {
        formats += (formats.empty() ? "" : ", ") + std::string(formats::FormatName(slice.format));
        if (!slice.machine.empty()) {
            machines += (machines.empty() ? "" : ", ") + PrintableText(slice.machine);
        }
    }
    formatText_ = map_.fat ? "fat Mach-O (" + formats + ")" : formats;
    facts_.push_back({"Format", formatText_});
    if (!machines.empty()) {
        facts_.push_back({"Architecture", machines});
    }
    facts_.push_back({"Size", HumanSize(map_.size) + " (" + std::to_string(map_.size) + " bytes)"});
    facts_.push_back({"Entropy", Fixed(map_.entropy, 3) + " bits per byte"});
    // Rows of embedded files are taken off, so the count is that of the file's own map; embedded
    // files have a line of their own.
    facts_.push_back({"Regions", std::to_string(rows_.size() - EmbeddedRows())});
    if (!embedded_.empty()) {
        std::string kinds;
        for (const NestedMap& inside : embedded_) {
            kinds += (kinds.empty() ? "" : ", ") + inside.format;
        }
        facts_.push_back({"Embedded", std::to_string(embedded_.size()) + " (" + kinds + ")"});
    }
    // Without analysed regions there is no verdict to show, and neither the verdict text nor the
    // headline is set here.
    if (!file.analysis.regions.empty()) {
        const stats::Judgement& judgement = file.analysis.file.judgement;
        const std::string verdict(stats::VerdictName(judgement.verdict));
        verdictText_ = verdict;
        facts_.push_back({"Verdict", verdict});
        headline_ = "The file reads as " + verdict;
        if (!judgement.reasons.empty()) {
            headline_ += ": " + judgement.reasons.front();
        }
    }
}

// Gathers findings from the analysis, or from the rows' verdicts where it gives none, then adds
// the warnings and the reasons for reading a slice as raw bytes. Those last two kinds name no
// region, so selecting one clears the selected region.
void MapModel::BuildFindings(const AnalyzedFile& file) {
    if (!Loaded()) {
        return;
    }
    // The analysis's own findings where it gives them, each about the smallest region other than a
    // segment that holds its first byte; those it expects are for the record.
    for (const analysis::Finding& finding : file.analysis.findings) {
        std::optional<RegionId> region;
        std::uint64_t smallest = UINT64_MAX;
        for (const RegionRow& row : rows_) {
            // Subtracting after the first comparison avoids offset + size, which could wrap for a
            // region near the top of the range. An empty region holds nothing, as no difference is
            // less than 0.
            const bool holds = row.offset <= finding.offset && finding.offset - row.offset < row.size;
            // A 0x200-byte table inside a 0x1000-byte section wins over the section. At equal size
            // the earlier row stays, so the file's own region is preferred to one inside an
            // embedded file, whose rows come later.
            if (holds && row.kind != formats::RegionKind::kSegment && row.size < smallest) {
                region = row.id;
                smallest = row.size;
            }
        }
        findings_.push_back({PrintableText(finding.why), region, !finding.expected});
    }
    for (const RegionRow& row : rows_) {
        // A single finding from the analysis is enough to switch off the findings drawn from
        // verdicts, so the two sources are never mixed.
        if (!file.analysis.findings.empty()) {
            break;
        }
        if (!row.verdict || !HighEntropy(*row.verdict) || row.size == 0) {
            continue;
        }
        Finding finding;
        finding.region = row.id;
        finding.text = RegionTitle(row) + " at " + Hex(row.offset) + " (" + HumanSize(row.size) +
                       ") reads as " + std::string(stats::VerdictName(*row.verdict));
        if (!row.reasons.empty()) {
            finding.text += ": " + row.reasons.front();
        }
        // A signature's bytes are random by nature.
        finding.unexpected = row.kind != formats::RegionKind::kCertificate;
        findings_.push_back(std::move(finding));
    }
    // In a fat file the prefix names the slice by its machine, since the same warning may come
    // from several slices; elsewhere it is empty.
    const auto warn = [&](const std::string& where, const std::vector<std::string>& warnings) {
        for (const std::string& warning : warnings) {
            findings_.push_back({where + PrintableText(warning), std::nullopt, true});
        }
    };
    warn("", file.analysis.map.warnings);
    for (const formats::Slice& slice : file.analysis.map.slices) {
        warn(file.analysis.map.fat ? PrintableText(slice.machine) + ": " : "", slice.warnings);
        if (!slice.reason.empty()) {
            findings_.push_back({"Read as raw bytes: " + PrintableText(slice.reason), std::nullopt, false});
        }
    }
    // Puts the unexpected findings first. The sort is stable, so within each half the order above
    // is kept: findings, then the warnings and raw-byte reasons as they were added.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.unexpected && !b.unexpected; });
}

// Makes one group for the fat file itself, one for each slice and one for each embedded file. Each
// group holds one lane per kind of region it has, and the lanes list their regions in order of id,
// not of offset.
void MapModel::BuildGroups() {
    // Both numbers have to match: the fat file's own rows and those of embedded files share slice
    // -1 and differ only in the embedded number.
    const auto lanesOf = [&](int slice, int embedded = -1) {
        std::vector<Lane> lanes;
        for (const formats::RegionKind kind : kLaneOrder) {
            Lane lane{kind, {}};
            for (const RegionRow& row : rows_) {
                if (row.slice == slice && row.embedded == embedded && row.kind == kind) {
                    lane.regions.push_back(row.id);
                }
            }
            // Lanes without regions are dropped, and the movement methods rely on it when they
            // take the first region of a lane.
            if (!lane.regions.empty()) {
                lanes.push_back(std::move(lane));
            }
        }
        return lanes;
    };
    if (map_.fat) {
        groups_.push_back({"Fat file", -1, -1, true, lanesOf(-1)});
    }
    for (std::size_t s = 0; s < map_.slices.size(); ++s) {
        const formats::Slice& slice = map_.slices[s];
        std::string title = std::string(formats::FormatName(slice.format));
        if (!slice.machine.empty()) {
            title += " " + PrintableText(slice.machine);
        }
        if (map_.fat) {
            title += " slice at " + Hex(slice.offset) + ", " + HumanSize(slice.size);
        }
        groups_.push_back({title, static_cast<int>(s), -1, true, lanesOf(static_cast<int>(s))});
    }
    for (std::size_t e = 0; e < embedded_.size(); ++e) {
        const NestedMap& inside = embedded_[e];
        const std::string title = "Embedded " + inside.format + " (" + row(inside.region).name + ") at " +
                                  Hex(inside.offset) + ", " + HumanSize(inside.size);
        // Embedded files start folded; SelectRegion unfolds the group when one of its regions is
        // chosen.
        groups_.push_back({title, -1, static_cast<int>(e), false, lanesOf(-1, static_cast<int>(e))});
    }
}

std::size_t MapModel::EmbeddedRows() const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const RegionRow& row) { return row.embedded >= 0; }));
}

// Compares the same pair of numbers that BuildGroups used to fill the groups, and gives nothing
// for an unknown id or a row that no group covers.
std::optional<std::size_t> MapModel::GroupOf(RegionId id) const {
    if (id >= rows_.size()) {
        return std::nullopt;
    }
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        if (groups_[g].slice == row(id).slice && groups_[g].embedded == row(id).embedded) {
            return g;
        }
    }
    return std::nullopt;
}

void MapModel::SetExpanded(std::size_t group, bool expanded) {
    if (group < groups_.size()) {
        groups_[group].expanded = expanded;
    }
}

// A factor above 1 narrows the view, and the offset under the anchor keeps its place on screen.
// For a file of 1000 bytes seen whole, factor 2 and anchor 0.25 give a width of 500: offset 250
// was at a quarter of the view, and the new view from 125 to 625 leaves it there.
void MapModel::Zoom(double factor, double anchor) {
    const double size = std::max<double>(1.0, static_cast<double>(map_.size));
    const double width = viewEnd_ - viewBegin_;
    // The lower limit is itself limited to the file's size; for a file of fewer than eight bytes
    // the clamp would otherwise get a minimum above its maximum.
    const double newWidth = std::clamp(width / factor, std::min(kNarrowestView, size), size);
    const double at = viewBegin_ + std::clamp(anchor, 0.0, 1.0) * width;
    viewBegin_ = at - std::clamp(anchor, 0.0, 1.0) * newWidth;
    viewEnd_ = viewBegin_ + newWidth;
    // Widening near an end can push the view outside the file. A pan by nothing moves it back
    // inside without changing its width.
    Pan(0.0);
}

void MapModel::Pan(double fraction) {
    const double size = std::max<double>(1.0, static_cast<double>(map_.size));
    const double width = viewEnd_ - viewBegin_;
    // Limiting the start to size - width makes the view stop at the file's end at full width
    // instead of shrinking. In a file of 1000, a view from 700 to 900 panned by 1.0 would start at
    // 900 and is held at 800.
    viewBegin_ = std::clamp(viewBegin_ + fraction * width, 0.0, size - width);
    viewEnd_ = viewBegin_ + width;
}

void MapModel::ShowAll() {
    viewBegin_ = 0.0;
    viewEnd_ = std::max<double>(1.0, static_cast<double>(map_.size));
}

// Leaves the view alone when the region is already wholly in it. Otherwise it widens the view if
// the region is longer, centres the region, and lets Pan correct a view that crosses an end of the
// file.
void MapModel::Reveal(RegionId id) {
    const RegionRow& region = row(id);
    const double begin = static_cast<double>(region.offset);
    const double end = begin + std::max<double>(1.0, static_cast<double>(region.size));
    if (begin >= viewBegin_ && end <= viewEnd_) {
        return;
    }
    const double width = viewEnd_ - viewBegin_;
    if (end - begin > width) {
        // The quotient is below 1, so this widens: a view of 100 and a region of 400 give factor
        // 0.25 and a width of 400. The width is read again afterwards because Zoom changed it.
        Zoom(width / (end - begin), 0.5);
    }
    const double newWidth = viewEnd_ - viewBegin_;
    viewBegin_ = (begin + end) / 2.0 - newWidth / 2.0;
    viewEnd_ = viewBegin_ + newWidth;
    Pan(0.0);
}

// Linear and not limited to the widget: with a view from 1000 to 3000 and a width of 500, offset
// 2000 falls at 250, and offsets left of the view give negative values.
double MapModel::OffsetToX(double offset, int width) const {
    return (offset - viewBegin_) / (viewEnd_ - viewBegin_) * width;
}

// The inverse of OffsetToX; a widget without width counts as one pixel wide, so there is no
// division by zero.
double MapModel::XToOffset(double x, int width) const {
    return viewBegin_ + x / std::max(1, width) * (viewEnd_ - viewBegin_);
}

PixelSpan MapModel::RegionPixels(RegionId id, int width) const {
    const RegionRow& region = row(id);
    const double left = OffsetToX(static_cast<double>(region.offset), width);
    const double right = OffsetToX(static_cast<double>(region.offset + region.size), width);
    // Clamped well outside the widget, so that far-off regions cannot overflow an int.
    const int l = static_cast<int>(std::floor(std::clamp(left, -2.0, width + 2.0)));
    const int r = static_cast<int>(std::ceil(std::clamp(right, -2.0, width + 2.0)));
    // Even an empty region, or one much narrower than a pixel, stays one pixel wide.
    return {l, std::max(r, l + 1)};
}

// The common step of all selections. It clears the finding and the point first, then derives both
// from the region, so nothing of the previous selection remains. An id out of range counts as no
// selection.
void MapModel::SelectRegion(std::optional<RegionId> id) {
    if (id && *id >= rows_.size()) {
        id.reset();
    }
    selectedRegion_ = id;
    selectedFinding_.reset();
    selectedPoint_.reset();
    if (!id) {
        return;
    }
    // A region in a folded group unfolds it, so that the selection shows.
    if (const std::optional<std::size_t> group = GroupOf(*id)) {
        groups_[*group].expanded = true;
    }
    for (std::size_t i = 0; i < findings_.size(); ++i) {
        // Takes the first finding about the region, which after the sort is an unexpected one if
        // there is any. Findings without a region do not match, as id holds a value here.
        if (findings_[i].region == id) {
            selectedFinding_ = i;
            break;
        }
    }
    if (curve_ && !curve_->points.empty()) {
        const std::uint64_t offset = row(*id).offset;
        const auto& points = curve_->points;
        // The first point whose windows reach past the region's start.
        const auto found = std::partition_point(
            points.begin(), points.end(), [&](const analysis::CurvePoint& p) { return p.end <= offset; });
        selectedPoint_ = static_cast<std::size_t>(
            std::min<std::ptrdiff_t>(found - points.begin(), static_cast<std::ptrdiff_t>(points.size()) - 1));
    }
}

void MapModel::SelectFinding(std::size_t index) {
    if (index >= findings_.size()) {
        return;
    }
    if (findings_[index].region) {
        SelectRegion(findings_[index].region);
    } else {
        SelectRegion(std::nullopt);
    }
    // Set after SelectRegion, which clears it or picks the region's first finding: without this,
    // the second finding about a region could not be selected.
    selectedFinding_ = index;
}

void MapModel::SelectPoint(std::size_t index) {
    if (!curve_ || index >= curve_->points.size()) {
        return;
    }
    // The region is looked up by the start of the point's range, and any kind of region counts,
    // segments included.
    const std::optional<RegionId> holder = SmallestHolding(curve_->points[index].start);
    SelectRegion(holder);
    // Set last, because SelectRegion moves the point to the one at the region's start, which may
    // be far from the point asked for.
    selectedPoint_ = index;
}

std::optional<RegionId> MapModel::SmallestHolding(std::uint64_t offset) const {
    std::optional<RegionId> best;
    for (const RegionRow& region : rows_) {
        // On equal sizes the earlier row stays. Empty regions are not found here, unlike in
        // RegionAt.
        if (offset >= region.offset && offset - region.offset < region.size &&
            (!best || region.size < row(*best).size)) {
            best = region.id;
        }
    }
    return best;
}

std::optional<RegionId> MapModel::RegionAt(std::size_t group, std::size_t lane, std::uint64_t offset) const {
    if (group >= groups_.size() || lane >= groups_[group].lanes.size()) {
        return std::nullopt;
    }
    std::optional<RegionId> best;
    for (const RegionId id : groups_[group].lanes[lane].regions) {
        const RegionRow& region = row(id);
        // An empty region counts as one byte long, so it can still be hit at its own offset. Where
        // regions of a lane overlap, the smallest one wins.
        if (offset >= region.offset && offset - region.offset < std::max<std::uint64_t>(region.size, 1) &&
            (!best || region.size < row(*best).size)) {
            best = id;
        }
    }
    return best;
}

std::optional<std::pair<std::size_t, std::size_t>> MapModel::LaneOf(RegionId id) const {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        for (std::size_t l = 0; l < groups_[g].lanes.size(); ++l) {
            const std::vector<RegionId>& regions = groups_[g].lanes[l].regions;
            if (std::find(regions.begin(), regions.end(), id) != regions.end()) {
                return std::make_pair(g, l);
            }
        }
    }
    return std::nullopt;
}

// Steps through the lane by delta and stops at its ends instead of wrapping. With nothing
// selected, the first step selects the first region of the first lane, whatever delta is.
void MapModel::MoveAlongLane(int delta) {
    if (!selectedRegion_) {
        if (!rows_.empty()) {
            SelectRegion(groups_.empty() || groups_.front().lanes.empty()
                             ? 0
                             : groups_.front().lanes.front().regions.front());
        }
        return;
    }
    const auto lane = LaneOf(*selectedRegion_);
    if (!lane) {
        return;
    }
    const std::vector<RegionId>& regions = groups_[lane->first].lanes[lane->second].regions;
    const auto at = std::find(regions.begin(), regions.end(), *selectedRegion_) - regions.begin();
    const auto next =
        std::clamp<std::ptrdiff_t>(at + delta, 0, static_cast<std::ptrdiff_t>(regions.size()) - 1);
    SelectRegion(regions[static_cast<std::size_t>(next)]);
}

void MapModel::MoveAcrossLanes(int delta) {
    // Lanes in the order they are drawn: the folded groups' lanes are passed over.
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        for (std::size_t l = 0; groups_[g].expanded && l < groups_[g].lanes.size(); ++l) {
            order.emplace_back(g, l);
        }
    }
    if (order.empty()) {
        return;
    }
    const auto current = selectedRegion_ ? LaneOf(*selectedRegion_) : std::nullopt;
    // Stays -1 when nothing is selected or the selection's group is folded; the move then goes to
    // the first visible lane and ignores delta.
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; current && i < order.size(); ++i) {
        if (order[i] == *current) {
            at = static_cast<std::ptrdiff_t>(i);
        }
    }
    const auto next = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
        at < 0 ? 0 : at + delta, 0, static_cast<std::ptrdiff_t>(order.size()) - 1));
    const std::vector<RegionId>& regions = groups_[order[next].first].lanes[order[next].second].regions;
    // The region nearest where the selection starts.
    const double from = selectedRegion_ ? static_cast<double>(row(*selectedRegion_).offset) : 0.0;
    RegionId best = regions.front();
    for (const RegionId id : regions) {
        const double begin = static_cast<double>(row(id).offset);
        const double end = begin + static_cast<double>(row(id).size);
        const double bestBegin = static_cast<double>(row(best).offset);
        const double bestEnd = bestBegin + static_cast<double>(row(best).size);
        // Measures the gap in bytes between the old selection's start and a region: from 0x500, a
        // region starting at 0x600 is 0x100 away and one ending at 0x200 is 0x300 away, so the
        // first is chosen. On a tie the earlier region in the lane stays.
        const auto distance = [from](double b, double e) {
            return from < b ? b - from : from >= e ? from - e : 0.0;
        };
        if (distance(begin, end) < distance(bestBegin, bestEnd)) {
            best = id;
        }
    }
    SelectRegion(best);
}

void MapModel::MovePoint(int delta) {
    if (!curve_ || curve_->points.empty()) {
        return;
    }
    const auto last = static_cast<std::ptrdiff_t>(curve_->points.size()) - 1;
    // Without a selected point, the first move lands on point 0 whatever delta is; later moves
    // stop at either end of the curve.
    const std::ptrdiff_t at = selectedPoint_ ? static_cast<std::ptrdiff_t>(*selectedPoint_) + delta : 0;
    SelectPoint(static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(at, 0, last)));
}

std::string MapModel::DescribeRegion(RegionId id) const {
    const RegionRow& region = row(id);
    std::string text = RegionTitle(region);
    // Only a fat file can hold regions of several architectures, so elsewhere the name would add
    // nothing.
    if (!region.architecture.empty() && map_.fat) {
        text += " (" + region.architecture + ")";
    }
    text += ", offset " + Hex(region.offset) + ", " + HumanSize(region.size);
    if (region.address) {
        text += ", address " + Hex(*region.address);
    }
    if (region.embedded >= 0) {
        text += ", inside the embedded " + embedded_[static_cast<std::size_t>(region.embedded)].format;
    }
    text += ", entropy " + Fixed(region.entropy, 3);
    if (region.verdict) {
        text += ", " + std::string(stats::VerdictName(*region.verdict));
        if (!region.reasons.empty()) {
            text += ": " + region.reasons.front();
        }
    }
    return text;
}

std::string MapModel::DescribePoint(std::size_t index) const {
    if (!curve_ || index >= curve_->points.size()) {
        return "";
    }
    const analysis::CurvePoint& point = curve_->points[index];
    // The index counts from 0 inside the model and from 1 in the text: index 0 of 2048 points
    // reads "1 of 2048".
    return "Curve point " + std::to_string(index + 1) + " of " + std::to_string(curve_->points.size()) +
           ", offsets " + Hex(point.start) + " to " + Hex(point.end) + ", entropy " + Fixed(point.mean, 3) +
           " (from " + Fixed(point.min, 3) + " to " + Fixed(point.max, 3) + "; random bytes read " +
           Fixed(curve_->expectedRandom, 3) + ")";
}

// These texts are also what TableRows filters by and, for the columns without a numeric key, sorts
// by, so a change of wording here changes both.
std::string MapModel::CellText(RegionId id, Column column) const {
    const RegionRow& region = row(id);
    switch (column) {
        case Column::kArchitecture:
            return region.architecture;
        case Column::kKind:
            return std::string(formats::KindName(region.kind));
        case Column::kName:
            return region.name;
        case Column::kOffset:
            return Hex(region.offset);
        case Column::kSize:
            return std::to_string(region.size);
        case Column::kAddress:
            return region.address ? Hex(*region.address) : "";
        case Column::kEntropy:
            return Fixed(region.entropy, 6);
        case Column::kVerdict:
            return region.verdict ? std::string(stats::VerdictName(*region.verdict)) : "";
        case Column::kReasons: {
            std::string text;
            for (const std::string& reason : region.reasons) {
                text += (text.empty() ? "" : "; ") + reason;
            }
            return text;
        }
    }
    return "";
}

// Keeps a row when any column's text contains the filter, ignoring case; an empty filter keeps
// every row. The cast below relies on the columns being numbered from 0 without gaps.
std::vector<RegionId> MapModel::TableRows(const std::string& filter, Column sortBy, bool ascending) const {
    const std::string wanted = Lower(filter);
    std::vector<RegionId> ids;
    for (const RegionRow& region : rows_) {
        bool matches = wanted.empty();
        for (int c = 0; !matches && c < kColumnCount; ++c) {
            matches = Lower(CellText(region.id, static_cast<Column>(c))).find(wanted) != std::string::npos;
        }
        if (matches) {
            ids.push_back(region.id);
        }
    }
    // Numbers sort as numbers; the rest by text.
    const auto key = [&](RegionId id) {
        const RegionRow& region = row(id);
        switch (sortBy) {
            case Column::kOffset:
                return std::make_tuple(static_cast<double>(region.offset), std::string());
            case Column::kSize:
                return std::make_tuple(static_cast<double>(region.size), std::string());
            case Column::kAddress:
                // A missing address sorts below address 0, so such rows come first in ascending
                // order.
                return std::make_tuple(region.address ? static_cast<double>(*region.address) : -1.0,
                                       std::string());
            case Column::kEntropy:
                return std::make_tuple(region.entropy, std::string());
            default:
                return std::make_tuple(0.0, CellText(id, sortBy));
        }
    };
    // Descending order swaps the operands instead of reversing the result, so rows with equal keys
    // stay in order of id both ways.
    std::stable_sort(ids.begin(), ids.end(),
                     [&](RegionId a, RegionId b) { return ascending ? key(a) < key(b) : key(b) < key(a); });
    return ids;
}

}  // namespace kestrel::mapview
