#pragma once

// The map view's model, without Qt: a file's facts and headline, its findings, its regions (in groups of
// lanes by kind, to scale, and as a table to sort and filter), its curve, the part of the file in view, and
// the one selection that the curve, the lanes, the table and the findings share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/stats/segments.h"
#include "core/stats/verdict.h"
#include "formats/file_map.h"
#include "mapview/file_analysis.h"

namespace kestrel::mapview {

using RegionId = std::size_t;

struct RegionRow {
    RegionId id = 0;  // the analysis's region id: each slice's regions in order, then the file's own
    int slice = -1;   // index of its slice; -1 for the file's own regions (a fat file's header, table, gaps)
    formats::RegionKind kind = formats::RegionKind::kRaw;
    std::string name;  // printable: control bytes escaped
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::optional<std::uint64_t> address;
    double entropy = 0.0;
    std::optional<stats::Verdict> verdict;  // absent where the statistics did not see the region
    std::vector<std::string> reasons;
    std::string architecture;  // the slice's machine; empty for raw bytes
    int embedded = -1;         // index of the embedded file it belongs to; -1 for the file's own regions
    std::vector<stats::Segment> segments;  // absolute offsets
};

struct Finding {
    std::string text;
    std::optional<RegionId> region;  // the region it is about, if one
    bool unexpected = false;         // what an analyst should look at; the rest is for the record
};

struct Fact {
    std::string label;
    std::string value;
};

// The regions of one kind in one group, in file order.
struct Lane {
    formats::RegionKind kind = formats::RegionKind::kRaw;
    std::vector<RegionId> regions;
};

// The lanes of a slice (or of the file's own regions in a fat file), or of a file embedded in the file. A
// fat file's slices and embedded files are nested maps: each group can be folded to its title (embedded
// files start folded).
struct Group {
    std::string title;
    int slice = -1;
    int embedded = -1;  // the embedded file whose map this is; -1 for the file's own
    bool expanded = true;
    std::vector<Lane> lanes;
};

// A file embedded in the file, which the analysis mapped in its own right: its regions are rows of their
// own, at their offsets in the outer file.
struct NestedMap {
    RegionId region = 0;  // the embedded region that holds it
    std::string format;   // of its map: "ELF64", "PE32", ...
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Table columns, in order.
enum class Column { kArchitecture, kKind, kName, kOffset, kSize, kAddress, kEntropy, kVerdict, kReasons };
inline constexpr int kColumnCount = 9;
const char* ColumnTitle(Column column);

// A stretch of pixels [left, right), right > left.
struct PixelSpan {
    int left = 0;
    int right = 1;
};

class MapModel {
  public:
    explicit MapModel(const AnalyzedFile& file);

    const formats::FileMap& map() const { return map_; }
    bool Loaded() const { return map_.status == formats::MapStatus::kOk && !cancelled_; }
    // Why the file shows no map ("" when it does).
    std::string Problem() const;

    // Path, format, architecture, size, entropy, verdict.
    const std::vector<Fact>& facts() const { return facts_; }
    // The format as the facts give it, and the file's verdict ("" when there is none).
    const std::string& formatText() const { return formatText_; }
    const std::string& verdictText() const { return verdictText_; }
    // One line: the file's verdict and what decides it.
    const std::string& headline() const { return headline_; }
    const std::vector<Finding>& findings() const { return findings_; }
    const std::vector<RegionRow>& rows() const { return rows_; }
    const RegionRow& row(RegionId id) const { return rows_.at(id); }
    const std::vector<Group>& groups() const { return groups_; }
    const std::vector<NestedMap>& embedded() const { return embedded_; }
    // The group that draws a region.
    std::optional<std::size_t> GroupOf(RegionId id) const;
    const std::optional<analysis::Curve>& curve() const { return curve_; }
    const std::optional<ReaderAddresses>& reader() const { return reader_; }

    void SetExpanded(std::size_t group, bool expanded);

    // The part of the file in view, [viewBegin, viewEnd) in file offsets; all of it at first.
    double viewBegin() const { return viewBegin_; }
    double viewEnd() const { return viewEnd_; }
    // Zooms by factor (above 1: in) about the point at fraction anchor (0..1) of the view.
    void Zoom(double factor, double anchor = 0.5);
    // Moves the view by fraction of its width (negative: towards the start).
    void Pan(double fraction);
    void ShowAll();
    // Brings a region into view, keeping the zoom where it fits.
    void Reveal(RegionId id);
    // A file offset's x in a width of pixels, and a region's span there: at least one pixel wide, so a
    // one-byte region stays visible however long the file.
    double OffsetToX(double offset, int width) const;
    double XToOffset(double x, int width) const;
    PixelSpan RegionPixels(RegionId id, int width) const;

    // The selection. Selecting a region selects the curve point where it starts; selecting a finding
    // selects its region; selecting a curve point selects the smallest region that holds its start.
    std::optional<RegionId> selectedRegion() const { return selectedRegion_; }
    std::optional<std::size_t> selectedFinding() const { return selectedFinding_; }
    std::optional<std::size_t> selectedPoint() const { return selectedPoint_; }
    void SelectRegion(std::optional<RegionId> id);
    void SelectFinding(std::size_t index);
    void SelectPoint(std::size_t index);
    // The region under file offset offset in lane (group, lane), or none.
    std::optional<RegionId> RegionAt(std::size_t group, std::size_t lane, std::uint64_t offset) const;

    // Keyboard moves: the next region along its lane (delta -1 or +1), the region of the lane above or below
    // nearest the selection, the next curve point.
    void MoveAlongLane(int delta);
    void MoveAcrossLanes(int delta);
    void MovePoint(int delta);

    // The facts of a region, a finding or a curve point as one sentence.
    std::string DescribeRegion(RegionId id) const;
    std::string DescribePoint(std::size_t index) const;

    // The table: a cell's text, and the rows whose texts (reasons included) hold filter, ignoring case,
    // sorted by column (ties in file order).
    std::string CellText(RegionId id, Column column) const;
    std::vector<RegionId> TableRows(const std::string& filter, Column sortBy, bool ascending) const;

  private:
    void BuildRows(const AnalyzedFile& file);
    void BuildFacts(const AnalyzedFile& file);
    void BuildFindings(const AnalyzedFile& file);
    void BuildGroups();
    std::optional<RegionId> SmallestHolding(std::uint64_t offset) const;
    std::size_t EmbeddedRows() const;
    std::optional<std::pair<std::size_t, std::size_t>> LaneOf(RegionId id) const;

    formats::FileMap map_;  // without the regions, which live on as rows_
    bool cancelled_ = false;
    std::vector<Fact> facts_;
    std::string formatText_;
    std::string verdictText_;
    std::string headline_;
    std::vector<Finding> findings_;
    std::vector<RegionRow> rows_;
    std::vector<Group> groups_;
    std::vector<NestedMap> embedded_;
    std::optional<analysis::Curve> curve_;
    std::optional<ReaderAddresses> reader_;
    double viewBegin_ = 0.0;
    double viewEnd_ = 1.0;
    std::optional<RegionId> selectedRegion_;
    std::optional<std::size_t> selectedFinding_;
    std::optional<std::size_t> selectedPoint_;
};

// Sizes as people read them: "512 bytes", "4.0 KiB", "1.5 GiB".
std::string HumanSize(std::uint64_t bytes);
// "0x" and upper-case hexadecimal digits.
std::string Hex(std::uint64_t value);

}  // namespace kestrel::mapview
