// The JSON record, built in this one place: the map's keys, then each region's result after its own keys
// and the file's after the file's. It is written as text as it is made (JsonText); the tree forms are that
// text read back, so that both always agree.
#include "writers/json_record.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/printable_text.h"
#include "core/stats/architecture.h"
#include "formats/utf8_text.h"
#include "writers/json_text.h"
#include "writers/statistics_fields.h"

namespace kestrel::writers {
namespace {

using analysis::RegionId;
using analysis::RegionResult;
using formats::NameAsUtf8;
using formats::TextAsUtf8;
using Json = nlohmann::ordered_json;

// Writes a complete object as the value of a key the caller has just written.
void WriteStatistics(JsonText& out, const stats::BlockStatistics& s) {
    out.BeginObject();
    for (const auto& [key, member] : kStatisticsDoubles) {
        out.Key(key).Double(s.*member);
    }
    out.Key("distinct").Signed(s.distinct);
    out.Key("most_common").Signed(s.mostCommon);
    out.Key("bit_ones").BeginArray();
    for (const double share : s.bits.ones) {
        out.Double(share);
    }
    out.EndArray();
    out.Key("bit_balance_chi_square").Double(s.bits.balanceChiSquare);
    out.Key("bit_balance_p").Double(s.bits.balanceP);
    out.Key("bit_serial").Double(s.bits.serial);
    out.Key("bit_serial_p").Double(s.bits.serialP);
    // What needs the bytes in order is null for regions judged from their counts alone.
    const auto& q = s.sequence;
    // Both branches write the same four keys, so a reader finds them in every statistics object. A
    // key added to one branch belongs in the other as well.
    if (q) {
        out.Key("monte_carlo_pi").Optional(q->monteCarloPi);
        out.Key("pi_error").Optional(q->piErrorPercent);
        out.Key("serial_correlation").Optional(q->serialCorrelation);
        out.Key("index_of_coincidence").BeginArray();
        for (const double share : q->coincidence) {
            out.Double(share);
        }
        out.EndArray();
    } else {
        for (const char* key : {"monte_carlo_pi", "pi_error", "serial_correlation", "index_of_coincidence"}) {
            out.Key(key).Null();
        }
    }
    out.EndObject();
}

// Writes only the array; the caller writes the key first. No reasons give an empty array, not
// null.
void WriteReasons(JsonText& out, const stats::Judgement& judgement) {
    out.BeginArray();
    for (const std::string& reason : judgement.reasons) {
        out.String(reason);
    }
    out.EndArray();
}

// The instruction set of code, by the byte models; null for any other verdict.
void WriteArchitecture(JsonText& out, const std::optional<stats::Architecture>& architecture) {
    // Unlike WriteReasons this writes its own key, so callers must not write one before it.
    out.Key("architecture");
    if (architecture) {
        out.String(stats::ArchitectureName(*architecture));
    } else {
        out.Null();
    }
}

// The keys of a region's (or a block's) result, inside its object.
void WriteResult(JsonText& out, const RegionResult& result) {
    // Needs an object already open and leaves it open, so that the keys can follow a region's own
    // keys in WriteRegion or stand alone in AddResult.
    out.Key("verdict").String(stats::VerdictName(result.judgement.verdict));
    out.Key("reasons");
    WriteReasons(out, result.judgement);
    WriteArchitecture(out, result.judgement.architecture);
    out.Key("statistics");
    WriteStatistics(out, result.statistics);
    out.Key("segments");
    // No segment list gives null, an empty one gives []. The early return is possible because
    // segments is the last key; one added after it would be missing for such regions.
    if (!result.segments) {
        out.Null();
        return;
    }
    out.BeginArray();
    for (const stats::Segment& segment : *result.segments) {
        out.BeginObject();
        out.Key("start").Unsigned(segment.start);
        out.Key("end").Unsigned(segment.end);
        out.Key("entropy").Double(segment.entropy);
        out.Key("verdict").String(stats::VerdictName(segment.verdict));
        WriteArchitecture(out, segment.architecture);
        out.EndObject();
    }
    out.EndArray();
}

// A JSON string has to be valid UTF-8, which a file path need not be. The extra path_bytes key
// appears only when the path is not, so its presence tells a reader that path is a converted form.
void WritePath(JsonText& out, const std::string& path) {
    out.Key("path").String(TextAsUtf8(path));
    if (!IsUtf8(path)) {
        out.Key("path_bytes").String(EscapedBytes(path));
    }
}

// Declared ahead because the writers are mutually recursive: WriteRecord reaches WriteEmbedded
// through WriteRegions and WriteRegion, and WriteEmbedded calls WriteRecord for the nested file.
// The default argument for nested belongs to this declaration only.
void WriteRecord(JsonText& out, const analysis::FileAnalysis& analysis,
                 const analysis::NestedAnalysis* nested = nullptr);

// What an embedded region holds: its format and, where it was mapped in turn, the nested record under "map"
// (the same schema, its offsets from the embedded file's first byte or in a stream's decoded bytes).
void WriteEmbedded(JsonText& out, const formats::EmbeddedFile& file, const analysis::NestedAnalysis* nested) {
    out.Key("format").String(file.format);
    out.Key("family").String(file.family);
    out.Key("detail").String(NameAsUtf8(file.detail));
    out.Key("size_at_least").Bool(file.sizeAtLeast);
    out.Key("decoded_size").Optional(file.decodedSize);
    out.Key("map");
    if (nested == nullptr) {
        out.Null();
        return;
    }
    // The analysis supplies the record itself, nested its closing offsets and base keys. The
    // recursion goes as deep as the analyses are nested.
    WriteRecord(out, *nested->analysis, nested);
}

// The id must be the one the analysis gave this region, since both the result and the nested
// record are found by it, not by the region's contents.
void WriteRegion(JsonText& out, const analysis::FileAnalysis& analysis, const formats::Region& region,
                 RegionId id) {
    out.BeginObject();
    out.Key("kind").String(KindName(region.kind));
    out.Key("name").String(NameAsUtf8(region.name));
    // Present only when true, whereas the CSV table writes true or false in every region's row.
    if (region.nameTruncated) {
        out.Key("name_truncated").Bool(true);
    }
    out.Key("offset").Unsigned(region.offset);
    out.Key("size").Unsigned(region.size);
    out.Key("address").Optional(region.address);
    out.Key("vsize").Optional(region.vsize);
    out.Key("entropy").Double(region.entropy);
    out.Key("truncated").Bool(region.truncated);
    out.Key("index").Optional(region.index);
    // Without a result the verdict, reasons, statistics and segments keys are left out altogether
    // rather than written as null.
    if (const RegionResult* result = analysis.Result(id)) {
        WriteResult(out, *result);
    }
    if (region.embedded) {
        // Finds the nested analysis made from this very region. When there is none, the embedded
        // file's format is still written and its map is null.
        const auto nested =
            std::find_if(analysis.nested.begin(), analysis.nested.end(),
                         [id](const analysis::NestedAnalysis& item) { return item.region == id; });
        WriteEmbedded(out, *region.embedded, nested == analysis.nested.end() ? nullptr : &*nested);
    }
    out.EndObject();
}

// The records of regions, the first of them at id first.
void WriteRegions(JsonText& out, const analysis::FileAnalysis& analysis,
                  const std::vector<formats::Region>& regions, RegionId first) {
    // Ids follow the position in the list: with first at 3, two regions get 3 and 4.
    out.BeginArray();
    for (std::size_t i = 0; i < regions.size(); ++i) {
        WriteRegion(out, analysis, regions[i], RegionId{first.value + i});
    }
    out.EndArray();
}

// Keeps the findings in the order the analysis lists them; none give an empty array.
void WriteFindings(JsonText& out, const std::vector<analysis::Finding>& findings) {
    out.BeginArray();
    for (const analysis::Finding& f : findings) {
        out.BeginObject();
        out.Key("offset").Unsigned(f.offset);
        out.Key("size").Unsigned(f.size);
        out.Key("verdict").String(stats::VerdictName(f.verdict));
        out.Key("expected").Bool(f.expected);
        out.Key("what").String(NameAsUtf8(f.what));
        out.Key("why").String(NameAsUtf8(f.why));
        out.EndObject();
    }
    out.EndArray();
}

// The array is written even when there are no warnings, so the key can be read without testing for
// it.
void WriteWarnings(JsonText& out, const std::vector<std::string>& warnings) {
    out.BeginArray();
    for (const std::string& warning : warnings) {
        out.String(NameAsUtf8(warning));
    }
    out.EndArray();
}

// The file's record; a nested one ends with where its offsets lie.
void WriteRecord(JsonText& out, const analysis::FileAnalysis& analysis,
                 const analysis::NestedAnalysis* nested) {
    const formats::FileMap& map = analysis.map;
    out.BeginObject();
    WritePath(out, map.path);
    out.Key("status").String(StatusName(map.status));
    out.Key("size").Unsigned(map.size);
    // A file that could not be mapped has only its path, status, size and error; readers must
    // check status before looking for slices, regions or a verdict.
    if (map.status != formats::MapStatus::kOk) {
        out.Key("error").String(TextAsUtf8(map.error));
    } else {
        out.Key("entropy").Double(map.entropy);
        out.Key("fat").Bool(map.fat);
        out.Key("slices").BeginArray();
        // The id of the current slice's first region. Ids run on through all the slices and then
        // the file's own regions, as in WriteCsvRows.
        RegionId next;
        for (const formats::Slice& slice : map.slices) {
            // A raw slice has a null machine and a reason key, which the other formats do not
            // have.
            const bool raw = slice.format == formats::SliceFormat::kRaw;
            out.BeginObject();
            out.Key("format").String(FormatName(slice.format));
            out.Key("machine");
            raw ? out.Null() : out.String(slice.machine);
            out.Key("endian");
            slice.endian ? out.String(formats::EndianName(*slice.endian)) : out.Null();
            out.Key("offset").Unsigned(slice.offset);
            out.Key("size").Unsigned(slice.size);
            if (raw) {
                out.Key("reason").String(slice.reason);
            }
            out.Key("regions");
            WriteRegions(out, analysis, slice.regions, next);
            out.Key("warnings");
            WriteWarnings(out, slice.warnings);
            out.EndObject();
            // Moves past this slice's regions: after slices of 3 and 2 regions it has advanced by
            // 5, which is where the file's own regions start.
            next.value += slice.regions.size();
        }
        out.EndArray();
        out.Key("regions");
        WriteRegions(out, analysis, map.regions, next);
        out.Key("warnings");
        WriteWarnings(out, map.warnings);
        out.Key("verdict").String(stats::VerdictName(analysis.file.judgement.verdict));
        out.Key("reasons");
        WriteReasons(out, analysis.file.judgement);
        out.Key("findings");
        WriteFindings(out, analysis.findings);
    }
    // Outside the status test, so a nested record that failed to map also says where its offsets
    // lie.
    if (nested != nullptr) {
        out.Key("offsets").String(nested->decoded ? "decoded" : "embedded");
        out.Key("base").Unsigned(nested->base);
    }
    out.EndObject();
}

}  // namespace

// Uses the same writer as the full record, wrapped in an object because WriteResult writes bare
// keys, then moves the parsed members over. A key the record already has is overwritten in place;
// new ones are appended in the order written.
void AddResult(nlohmann::ordered_json& record, const RegionResult& result) {
    std::string text;
    JsonText out(text);
    out.BeginObject();
    WriteResult(out, result);
    out.EndObject();
    Json parsed = Json::parse(text);
    for (auto& [key, value] : parsed.items()) {
        record[key] = std::move(value);
    }
}

// The tree counterpart of WritePath; the two must keep the same rule for path_bytes.
void AddPath(Json& record, const std::string& path) {
    record["path"] = TextAsUtf8(path);
    if (!IsUtf8(path)) {
        record["path_bytes"] = EscapedBytes(path);
    }
}

// Costs both a full write and a parse, so callers that only need the text should take JsonLine.
nlohmann::ordered_json JsonRecord(const analysis::FileAnalysis& analysis) {
    return Json::parse(JsonLine(analysis));
}

// Returns the object alone, without a line end; ReportRecordText depends on its last character
// being the closing brace. The top-level record is written without nested, so it has no offsets or
// base.
std::string JsonLine(const analysis::FileAnalysis& analysis) {
    // About what a region's record takes with its statistics, so that the line is seldom copied as it grows.
    constexpr std::size_t kRegionBytes = 1280;
    std::string text;
    // With 10 entries in analysis.regions this reserves 1024 + 12800 = 13824 bytes. It is only an
    // estimate: nested records are not counted, and the string grows when it needs more.
    text.reserve(1024 + kRegionBytes * analysis.regions.size());
    JsonText out(text);
    WriteRecord(out, analysis);
    return text;
}

}  // namespace kestrel::writers
