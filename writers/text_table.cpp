#include "writers/text_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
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

// Text lines between the rows: a slice's heading, or a warning.
struct Block {
    std::string line;
    std::vector<Row> rows;
    std::vector<std::string> warnings;
};

// A cell wider than this runs past its column rather than widening it for every row: one long name must
// not pad thousands of rows.
constexpr std::size_t kMaxAlignedWidth = 128;

void WriteRow(std::ostream& out, const Row& row, const std::array<std::size_t, kColumns>& widths,
              std::size_t columns) {
    std::string line = "  ";
    for (std::size_t c = 0; c < columns; ++c) {
        std::string cell = row[c];
        // Numbers line up on the right, words on the left.
        const bool right = c >= 2 && c <= 6;
        const std::size_t pad = widths[c] - std::min(widths[c], Width(cell));
        line += right ? std::string(pad, ' ') + cell : cell + std::string(pad, ' ');
        line += c + 1 < columns ? "  " : "";
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    out << line << '\n';
}

}  // namespace

std::string HumanSize(std::uint64_t bytes) {
    return analysis::HumanSize(bytes);
}

void WriteTextTable(std::ostream& out, const analysis::FileAnalysis& analysis) {
    const FileMap& map = analysis.map;
    // Paths are the system's bytes, UTF-8 where they can be: spelled as diagnostics spell them.
    out << PrintableText(map.path) << ": " << HumanSize(map.size) << ", entropy " << Entropy(map.entropy)
        << (map.fat ? ", fat file of " + std::to_string(map.slices.size()) + " architectures" : "");
    const stats::Judgement& file = analysis.file.judgement;
    out << ", " << stats::VerdictName(file.verdict);
    if (!file.reasons.empty()) {
        out << ": " << SafeName(file.reasons.front());
    }
    out << '\n';
    // The findings under the file's line, the unexpected ones first.
    for (const bool expected : {false, true}) {
        for (const analysis::Finding& finding : analysis.findings) {
            if (finding.expected == expected) {
                out << "  " << (expected ? "expected " : "unexpected ") << stats::VerdictName(finding.verdict)
                    << ": " << SafeName(finding.why) << '\n';
            }
        }
    }
    auto add = [&](std::vector<Row>& rows, const Region& region, analysis::RegionId id) {
        const analysis::RegionResult* result = analysis.Result(id);
        rows.push_back(RegionRow(region, result));
        AddSegmentRows(rows, result);
        AddNestedRows(rows, analysis, id, 2);
    };
    // The file's own regions come first in the table, last in record order.
    analysis::RegionId fileRegions{analysis::RegionCount(map) - map.regions.size()};
    std::vector<Block> blocks;
    if (!map.regions.empty() || !map.warnings.empty()) {
        blocks.push_back({"", {}, map.warnings});
        for (std::size_t i = 0; i < map.regions.size(); ++i) {
            add(blocks.back().rows, map.regions[i], {fileRegions.value + i});
        }
    }
    analysis::RegionId next;
    for (const Slice& slice : map.slices) {
        blocks.push_back({SliceLine(slice), {}, slice.warnings});
        for (const Region& region : slice.regions) {
            add(blocks.back().rows, region, next);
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
    for (const Block& block : blocks) {
        if (!block.line.empty()) {
            out << block.line << '\n';
        }
        WriteRow(out, kHeadings, widths, kColumns);
        for (const Row& row : block.rows) {
            WriteRow(out, row, widths, kColumns);
        }
        for (const std::string& warning : block.warnings) {
            out << "  warning: " << SafeName(warning) << '\n';
        }
    }
}

}  // namespace kestrel::writers
