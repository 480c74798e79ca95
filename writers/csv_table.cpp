// The CSV table: one row per region, its columns the JSON record's fields by the same names.
#include "writers/csv_table.h"

#include <array>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "core/stats/architecture.h"
#include "formats/utf8_text.h"
#include "writers/statistics_fields.h"

namespace kestrel::writers {
namespace {

// The columns, in order: the file, the slice, the region as the record has it, its result and statistics.
constexpr std::array<const char*, 37> kColumns = {"path",
                                                  "status",
                                                  "error",
                                                  "slice",
                                                  "format",
                                                  "machine",
                                                  "kind",
                                                  "name",
                                                  "name_truncated",
                                                  "offset",
                                                  "size",
                                                  "address",
                                                  "vsize",
                                                  "entropy",
                                                  "truncated",
                                                  "index",
                                                  "verdict",
                                                  "reason",
                                                  "architecture",
                                                  "segments",
                                                  "mean",
                                                  "chi_square",
                                                  "chi_square_p",
                                                  "min_entropy",
                                                  "expected_random_entropy",
                                                  "random_entropy_sd",
                                                  "sd_from_random",
                                                  "most_common_share",
                                                  "text_share",
                                                  "base64_share",
                                                  "hex_share",
                                                  "distinct",
                                                  "most_common",
                                                  "monte_carlo_pi",
                                                  "pi_error",
                                                  "serial_correlation",
                                                  "file_verdict"};

using Row = std::array<std::string, kColumns.size()>;

// Looks a column up by name, so the order of kColumns can change without touching the code that
// fills rows. Callers must pass a name that is in kColumns, because Set uses the result as an
// index unchecked.
std::size_t Column(std::string_view name) {
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        if (name == kColumns[i]) {
            return i;
        }
    }
    return kColumns.size();  // never: every name set below is a column
}

// Numbers as the JSON record writes them.
template <typename T>
std::string Number(T value) {
    // Going through the JSON library keeps the stream's locale and precision out of the number:
    // 0.5 gives 0.5 and 8.0 gives 8.0, not 8. A NaN or an infinity comes out as null.
    return nlohmann::json(value).dump();
}

// An absent value becomes an empty field, which a reader can tell from a real 0.
template <typename T>
std::string Optional(const std::optional<T>& value) {
    return value ? Number(*value) : std::string();
}

// A field is wrapped in quotes only when it holds a comma, a quote or a line break, and quotes
// inside it are doubled: a"b becomes "a""b". Line breaks stay in the field as they are, so one row
// may span several text lines.
std::string Quoted(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string out = "\"";
    for (const char c : field) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

// Writes all 37 fields, empty ones included, so that each row has the same 36 separating commas.
// The line end is spelled out as CR LF; a stream that translates \n itself would add a second CR.
void WriteRow(std::ostream& out, const Row& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        out << (i == 0 ? "" : ",") << Quoted(row[i]);
    }
    out << "\r\n";
}

// Replaces whatever the field held. Columns that are not set keep the empty string a new Row
// starts with.
void Set(Row& row, std::string_view column, std::string value) {
    row[Column(column)] = std::move(value);
}

// Fills the columns that come from a region's analysis, leaving the region's own columns alone.
// Called only when the region has a result.
void SetResult(Row& row, const analysis::RegionResult& result) {
    const stats::BlockStatistics& s = result.statistics;
    Set(row, "verdict", std::string(stats::VerdictName(result.judgement.verdict)));
    // Only the first reason fits the single column; the JSON record carries the whole list.
    Set(row, "reason", result.judgement.reasons.empty() ? "" : result.judgement.reasons.front());
    if (result.judgement.architecture) {
        Set(row, "architecture", std::string(stats::ArchitectureName(*result.judgement.architecture)));
    }
    // The number of segments, not the segments themselves. An empty list gives 0, no list at all
    // gives an empty field.
    Set(row, "segments", result.segments ? Number(result.segments->size()) : "");
    // The table pairs each key with a pointer to a member of BlockStatistics, and the JSON record
    // walks the same table. A statistic added there therefore needs a column of the same name in
    // kColumns.
    for (const auto& [key, member] : kStatisticsDoubles) {
        Set(row, key, Number(s.*member));
    }
    Set(row, "distinct", Number(s.distinct));
    Set(row, "most_common", Number(s.mostCommon));
    // Without sequence statistics these three columns stay empty, where the JSON record has null.
    if (s.sequence) {
        Set(row, "monte_carlo_pi", Optional(s.sequence->monteCarloPi));
        Set(row, "pi_error", Optional(s.sequence->piErrorPercent));
        Set(row, "serial_correlation", Optional(s.sequence->serialCorrelation));
    }
}

}  // namespace

// Goes through WriteRow so that the header gets the same separators and line end as the rows.
// WriteCsvRows does not call it, so one header can precede the rows of several files.
void WriteCsvHeader(std::ostream& out) {
    Row header;
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        header[i] = kColumns[i];
    }
    WriteRow(out, header);
}

// Fills the columns common to the whole file once, then copies that row for each region. A file
// that was mapped but has no regions adds no row.
void WriteCsvRows(std::ostream& out, const analysis::FileAnalysis& analysis) {
    const formats::FileMap& map = analysis.map;
    Row file;
    Set(file, "path", formats::TextAsUtf8(map.path));
    Set(file, "status", std::string(formats::StatusName(map.status)));
    // Here size is the file's size, while in the other rows it is the region's. The verdict and
    // region columns stay empty.
    if (map.status != formats::MapStatus::kOk) {
        Set(file, "error", formats::TextAsUtf8(map.error));
        Set(file, "size", Number(map.size));
        WriteRow(out, file);
        return;
    }
    Set(file, "file_verdict", std::string(stats::VerdictName(analysis.file.judgement.verdict)));
    // Identifies the region being written. It is not reset between slices: after slices of 3 and 2
    // regions, the file's own regions begin 5 after the first id.
    analysis::RegionId id;
    const auto write = [&](const formats::Region& region, const formats::Slice* slice,
                           std::size_t sliceIndex) {
        Row row = file;
        // The file's own regions belong to no slice, so their slice, format and machine stay
        // empty; slice 0 is a real index, written as 0.
        if (slice != nullptr) {
            Set(row, "slice", Number(sliceIndex));
            Set(row, "format", std::string(formats::FormatName(slice->format)));
            Set(row, "machine", slice->machine);
        }
        Set(row, "kind", std::string(formats::KindName(region.kind)));
        Set(row, "name", formats::NameAsUtf8(region.name));
        Set(row, "name_truncated", region.nameTruncated ? "true" : "false");
        Set(row, "offset", Number(region.offset));
        Set(row, "size", Number(region.size));
        Set(row, "address", Optional(region.address));
        Set(row, "vsize", Optional(region.vsize));
        Set(row, "entropy", Number(region.entropy));
        Set(row, "truncated", region.truncated ? "true" : "false");
        Set(row, "index", Optional(region.index));
        // A region without a result still gets its row, with the result columns empty.
        if (const analysis::RegionResult* result = analysis.Result(id)) {
            SetResult(row, *result);
        }
        WriteRow(out, row);
        // Advances for regions without a result too; otherwise every later row would show another
        // region's verdict.
        ++id.value;
    };
    // Slices first, then the file's own regions: the order WriteRecord numbers them in. Changing
    // it here alone would pair regions with the wrong results.
    for (std::size_t i = 0; i < map.slices.size(); ++i) {
        for (const formats::Region& region : map.slices[i].regions) {
            write(region, &map.slices[i], i);
        }
    }
    for (const formats::Region& region : map.regions) {
        write(region, nullptr, 0);
    }
}

}  // namespace kestrel::writers
