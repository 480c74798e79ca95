#include "writers/text_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <ostream>
#include <vector>

#include "core/printable_text.h"
#include "formats/utf8_text.h"

namespace kestrel::writers {
namespace {

using formats::FileMap;
using formats::Region;
using formats::Slice;

constexpr std::size_t kColumns = 10;
using Row = std::array<std::string, kColumns>;
// The verdict and the first reason of a region; its stretches leave the reason empty.
constexpr std::size_t kVerdictColumn = 8;
constexpr std::size_t kReasonColumn = 9;
const Row kHeadings{"kind", "name", "offset", "size", "address", "vsize", "entropy", "", "verdict", "why"};

// Columns count characters, not the bytes of their UTF-8.
std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Entropy(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Names as the file holds them, each byte the character of the same code, with control characters (and the
// backslash) escaped so that none reaches the terminal.
std::string SafeName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        AppendForText(out, static_cast<std::uint8_t>(c));
    }
    return out;
}

// A row's reasons past the first, shown under it when every reason is asked for.
using MoreReasons = std::vector<std::string>;

Row RegionRow(const Region& region, const analysis::RegionResult* result) {
    Row row{std::string(formats::KindName(region.kind)),
            SafeName(region.name) + (region.nameTruncated ? "..." : ""),
            Hex(region.offset),
            HumanSize(region.size),
            region.address ? Hex(*region.address) : "-",
            region.vsize ? HumanSize(*region.vsize) : "-",
            Entropy(region.entropy),
            region.truncated ? "truncated" : ""};
    if (result != nullptr) {
        row[kVerdictColumn] = std::string(stats::VerdictName(result->judgement.verdict));
        row[kReasonColumn] = result->judgement.reasons.empty() ? "" : SafeName(result->judgement.reasons[0]);
    }
    return row;
}

// A region cut into more than one segment gets a row per segment below its own.
void AddSegmentRows(std::vector<Row>& rows, const analysis::RegionResult* result) {
    if (result == nullptr || !result->segments || result->segments->size() < 2) {
        return;
    }
    const auto& segments = *result->segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        Row row{"",
                "  part " + std::to_string(i + 1) + "/" + std::to_string(segments.size()),
                Hex(segments[i].start),
                HumanSize(segments[i].end - segments[i].start),
                "-",
                "-",
                Entropy(segments[i].entropy),
                ""};
        row[kVerdictColumn] = std::string(stats::VerdictName(segments[i].verdict));
        rows.push_back(std::move(row));
    }
}

std::string SliceLine(const Slice& slice);

// Under an embedded region mapped in turn, a row per slice of its map and per embedded region in those,
// indented by depth; offsets there are the nested map's own (from the embedded file's first byte, or in the
// decoded bytes).
void AddNestedRows(std::vector<Row>& rows, const analysis::FileAnalysis& analysis, analysis::RegionId id,
                   std::size_t depth) {
    const auto nested =
        std::find_if(analysis.nested.begin(), analysis.nested.end(),
                     [id](const analysis::NestedAnalysis& item) { return item.region == id; });
    if (nested == analysis.nested.end()) {
        return;
    }
    const analysis::FileAnalysis& inner = *nested->analysis;
    const std::string indent(2 * depth, ' ');
    analysis::RegionId next;
    for (const Slice& slice : inner.map.slices) {
        Row row{
            "", indent + (nested->decoded ? "decoded: " : "holds: ") + SliceLine(slice), "", "", "", "", "",
            ""};
        row[kVerdictColumn] = std::string(stats::VerdictName(inner.file.judgement.verdict));
        rows.push_back(std::move(row));
        for (const Region& region : slice.regions) {
            if (region.kind == formats::RegionKind::kEmbedded) {
                Row embedded = RegionRow(region, inner.Result(next));
                embedded[1] = indent + "  " + embedded[1];
                rows.push_back(std::move(embedded));
                AddNestedRows(rows, inner, next, depth + 2);
            }
            ++next.value;
        }
    }
}

std::string SliceLine(const Slice& slice) {
    std::string line = std::string(formats::FormatName(slice.format));
    if (!slice.machine.empty()) {
        line += " " + slice.machine;
    }
    if (slice.endian) {
        line += " " + std::string(formats::EndianName(*slice.endian)) + "-endian";
    }
    line += " at " + Hex(slice.offset) + ", " + HumanSize(slice.size);
    if (!slice.reason.empty()) {
        line += " (" + SafeName(slice.reason) + ")";
    }
    return line;
}

// Text lines between the rows: a slice's heading, or a warning. more[i] holds row i's further reasons.
struct Block {
    std::string line;
    std::vector<Row> rows;
    std::vector<std::string> warnings;
    std::vector<MoreReasons> more;
};

// The byte offset of the character after the first count characters of UTF-8 text.
std::size_t CharacterEnd(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            if (seen == count) {
                break;
            }
            ++seen;
        }
    }
    return at;
}

// The text in at most width characters: its start and its end with "…" between them.
std::string ShortenMiddle(const std::string& text, std::size_t width) {
    const std::size_t length = Width(text);
    if (length <= width || width < 2) {
        return text;
    }
    const std::size_t tail = (width - 1) / 2;
    const std::size_t head = width - 1 - tail;
    return text.substr(0, CharacterEnd(text, head)) + "\u2026" +
           text.substr(CharacterEnd(text, length - tail));
}

// The text in lines of at most width characters, broken between words; a word longer than a line keeps a
// line of its own, whole.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            continue;
        }
        if (!line.empty() && Width(line) + 1 + Width(word) > width) {
            lines.push_back(std::move(line));
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty() || lines.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// Below this many characters a reason no longer wraps beside its row but on lines of its own under it.
constexpr std::size_t kNarrowestReason = 24;
constexpr std::size_t kNarrowestName = 12;
constexpr std::size_t kShortestName = 5;
constexpr std::size_t kReasonIndent = 6;

// A cell wider than this runs past its column rather than widening it for every row: one long name must
// not pad thousands of rows.
constexpr std::size_t kMaxAlignedWidth = 128;

void TrimmedLine(std::ostream& out, std::string line) {
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    out << line << '\n';
}

// How the name and the reasons fit a width: the name's column, and the reasons' (beside the row) or none
// (on lines of their own).
struct Fit {
    std::size_t name = 0;
    std::optional<std::size_t> reasons;
    std::size_t under = 0;  // the width of a reason's lines under its row
};

void WriteRow(std::ostream& out, const Row& row, const MoreReasons& more,
              const std::array<std::size_t, kColumns>& widths, const Fit& fit, std::size_t width) {
    std::string line = "  ";
    std::size_t reasonColumn = 0;
    for (std::size_t c = 0; c < kReasonColumn; ++c) {
        // Within a width, an empty column (no region is truncated) takes no room.
        if (width > 0 && widths[c] == 0) {
            continue;
        }
        std::string cell = c == 1 && width > 0 ? ShortenMiddle(row[c], widths[c]) : row[c];
        // Numbers line up on the right, words on the left.
        const bool right = c >= 2 && c <= 6;
        const std::size_t pad = widths[c] - std::min(widths[c], Width(cell));
        line += right ? std::string(pad, ' ') + cell : cell + std::string(pad, ' ');
        line += "  ";
    }
    reasonColumn = Width(line);
    std::vector<std::string> reasons;
    if (!row[kReasonColumn].empty()) {
        reasons.push_back(row[kReasonColumn]);
    }
    reasons.insert(reasons.end(), more.begin(), more.end());
    if (width == 0) {
        TrimmedLine(out, line + (reasons.empty() ? "" : reasons.front()));
        for (std::size_t i = 1; i < reasons.size(); ++i) {
            TrimmedLine(out, std::string(reasonColumn, ' ') + reasons[i]);
        }
        return;
    }
    if (fit.reasons) {
        bool first = true;
        for (const std::string& reason : reasons) {
            for (const std::string& piece : Wrap(reason, *fit.reasons)) {
                TrimmedLine(out, (first ? line : std::string(reasonColumn, ' ')) + piece);
                first = false;
            }
        }
        if (first) {
            TrimmedLine(out, line);
        }
        return;
    }
    TrimmedLine(out, line);
    for (const std::string& reason : reasons) {
        for (const std::string& piece : Wrap(reason, fit.under)) {
            TrimmedLine(out, std::string(kReasonIndent, ' ') + piece);
        }
    }
}

// Fits the name and the reasons into width, the other columns as wide as they are.
Fit FitColumns(std::array<std::size_t, kColumns>& widths, std::size_t width) {
    Fit fit;
    fit.name = widths[1];
    fit.under = width > kReasonIndent + kNarrowestReason ? width - kReasonIndent : kNarrowestReason;
    if (width == 0) {
        return fit;
    }
    std::size_t fixed = 2;
    for (std::size_t c = 0; c < kReasonColumn; ++c) {
        fixed += c == 1 ? 2 : widths[c] == 0 ? 0 : widths[c] + 2;
    }
    // The last column's two spaces are trimmed.
    fixed -= 2;
    const std::size_t room = width > fixed ? width - fixed : 0;
    // The reasons beside the row when that leaves the name a useful width, else under it.
    if (room >= kNarrowestReason + std::min(widths[1], kNarrowestName)) {
        widths[1] =
            std::min(widths[1], std::max(kNarrowestName, room - std::max(kNarrowestReason, room / 2)));
        fit.reasons = room - widths[1];
    } else {
        // The name gives way to the columns that are never cut, down to a few characters.
        widths[1] = std::min(widths[1], std::max(kShortestName, room));
    }
    fit.name = widths[1];
    return fit;
}

}  // namespace

std::string HumanSize(std::uint64_t bytes) {
    return analysis::HumanSize(bytes);
}

void WriteTextTable(std::ostream& out, const analysis::FileAnalysis& analysis, const TableLayout& layout) {
    const FileMap& map = analysis.map;
    // Paths are the system's bytes, UTF-8 where they can be: spelled as diagnostics spell them.
    // Within a width, the file's line and the findings' go on under themselves, broken between words.
    const auto lines = [&](const std::string& indent, const std::string& text) {
        if (layout.width == 0) {
            out << indent << text << '\n';
            return;
        }
        const std::size_t room = layout.width > indent.size() + 4 + kNarrowestReason
                                     ? layout.width - indent.size() - 4
                                     : kNarrowestReason;
        bool first = true;
        for (const std::string& piece : Wrap(text, room)) {
            out << indent << (first ? "" : "    ") << piece << '\n';
            first = false;
        }
    };
    std::string head =
        PrintableText(map.path) + ": " + HumanSize(map.size) + ", entropy " + Entropy(map.entropy) +
        (map.fat ? ", fat file of " + std::to_string(map.slices.size()) + " architectures" : "");
    const stats::Judgement& file = analysis.file.judgement;
    head += ", " + std::string(stats::VerdictName(file.verdict));
    if (!file.reasons.empty()) {
        head += ": " + SafeName(file.reasons.front());
    }
    lines("", head);
    // The findings under the file's line, the unexpected ones first.
    for (const bool expected : {false, true}) {
        for (const analysis::Finding& finding : analysis.findings) {
            if (finding.expected == expected) {
                lines("  ", std::string(expected ? "expected " : "unexpected ") +
                                std::string(stats::VerdictName(finding.verdict)) + ": " +
                                SafeName(finding.why));
            }
        }
    }
    auto add = [&](Block& block, const Region& region, analysis::RegionId id) {
        const analysis::RegionResult* result = analysis.Result(id);
        block.rows.push_back(RegionRow(region, result));
        MoreReasons more;
        if (layout.allReasons && result != nullptr) {
            for (std::size_t i = 1; i < result->judgement.reasons.size(); ++i) {
                more.push_back(SafeName(result->judgement.reasons[i]));
            }
        }
        block.more.push_back(std::move(more));
        AddSegmentRows(block.rows, result);
        AddNestedRows(block.rows, analysis, id, 2);
        block.more.resize(block.rows.size());
    };
    // The file's own regions come first in the table, last in record order.
    analysis::RegionId fileRegions{analysis::RegionCount(map) - map.regions.size()};
    std::vector<Block> blocks;
    if (!map.regions.empty() || !map.warnings.empty()) {
        blocks.push_back({"", {}, map.warnings, {}});
        for (std::size_t i = 0; i < map.regions.size(); ++i) {
            add(blocks.back(), map.regions[i], {fileRegions.value + i});
        }
    }
    analysis::RegionId next;
    for (const Slice& slice : map.slices) {
        blocks.push_back({SliceLine(slice), {}, slice.warnings, {}});
        for (const Region& region : slice.regions) {
            add(blocks.back(), region, next);
            ++next.value;
        }
    }
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t c = 0; c < kColumns; ++c) {
        widths[c] = Width(kHeadings[c]);
    }
    for (const Block& block : blocks) {
        for (const Row& row : block.rows) {
            for (std::size_t c = 0; c < kColumns; ++c) {
                widths[c] = std::max(widths[c], std::min(kMaxAlignedWidth, Width(row[c])));
            }
        }
    }
    const Fit fit = FitColumns(widths, layout.width);
    for (const Block& block : blocks) {
        if (!block.line.empty()) {
            out << block.line << '\n';
        }
        WriteRow(out, kHeadings, {}, widths, fit, layout.width);
        for (std::size_t i = 0; i < block.rows.size(); ++i) {
            WriteRow(out, block.rows[i], block.more[i], widths, fit, layout.width);
        }
        for (const std::string& warning : block.warnings) {
            out << "  warning: " << SafeName(warning) << '\n';
        }
    }
}

}  // namespace kestrel::writers
