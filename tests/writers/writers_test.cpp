// The writers against each other: the CSV table holds the JSON record's fields, and a record read back
// writes the same JSON, CSV and text as the analysis it came from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "report/report.h"
#include "tests/formats/format_writers.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/stats_fixtures.h"
#include "writers/csv_table.h"
#include "writers/html_report.h"
#include "writers/json_record.h"
#include "writers/text_table.h"

namespace kestrel::testing {
namespace {

namespace fixtures = stats::testing;
using nlohmann::json;

// A PE whose section name holds a comma, a quote, a newline and a byte above 0x7F, beside code, random bytes
// and an overlay; and what gcc makes of a small program.
std::vector<analysis::FileAnalysis> Analyses(const TempDir& dir) {
    PeBuilder pe;
    pe.ImageBase(0x400000)
        .AddSection(".text", 0x1000, 0x2000, 0x400)
        .AddSection("a,\"b\n\xE9", 0x3000, 0x8000, 0x2400)
        .Write(0x400, fixtures::CodeLike(0x2000))
        .Write(0x2400, fixtures::RandomBytes(0x8000))
        .Resize(0xA400 + 0x3000);
    std::vector<analysis::FileAnalysis> analyses;
    analyses.push_back(analysis::AnalyzeFile(dir.Write("hostile.exe", pe.Build())));
    const std::string program = dir.File("program");
    EXPECT_TRUE(Found(KESTREL_HOST_CC)) << "gcc was not found at configure time";
    const auto run =
        Shell(Quoted(KESTREL_HOST_CC) + " -O2 -o " + Quoted(program) + " " + Quoted(KESTREL_SAMPLE_PROGRAM));
    EXPECT_TRUE(run.ok) << run.output;
    analyses.push_back(analysis::AnalyzeFile(program));
    // The program gzipped between random bytes: an embedded stream, and the map of what it decodes to.
    const std::string packed = dir.File("packed");
    const auto gzip = Shell("{ head -c 65536 /dev/urandom; gzip -9 -c " + Quoted(program) +
                            "; head -c 65536 /dev/urandom; } > " + Quoted(packed));
    EXPECT_TRUE(gzip.ok) << gzip.output;
    analyses.push_back(analysis::AnalyzeFile(packed));
    EXPECT_NE(writers::JsonLine(analyses.back()).find("\"embedded\""), std::string::npos);
    // A fat Mach-O file: two slices, and the file's own regions (its header, its table, the gaps).
    MachO64Writer macho(false, 0x01000007);
    macho.Segment("__TEXT", 0x100, 0x40, {{"__TEXT", "__text", 0, 0x40, 0x100}});
    Bytes thin = macho.Build();
    PutBytes(thin, 0x100, Noise(0x40, 7));
    FieldWriter fat = FatFile({{0x01000007, 0x1000, thin.size()}, {0x0100000C, 0x2000, thin.size()}});
    fat.Put(0x1000, thin).Put(0x2000, thin);
    analyses.push_back(analysis::AnalyzeFile(dir.Write("fat", fat.bytes())));
    EXPECT_TRUE(analyses.back().map.fat);
    EXPECT_FALSE(analyses.back().map.regions.empty());
    analyses.push_back(analysis::AnalyzeFile(dir.File("missing")));
    return analyses;
}

// RFC 4180 read back: rows of fields, quoted fields unquoted.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& field = rows.back().back();
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.emplace_back(1);
            ++i;
        } else {
            field += c;
        }
    }
    rows.pop_back();  // after the last row's line end
    return rows;
}

std::string Csv(const std::vector<analysis::FileAnalysis>& analyses) {
    std::ostringstream out;
    writers::WriteCsvHeader(out);
    for (const analysis::FileAnalysis& a : analyses) {
        writers::WriteCsvRows(out, a);
    }
    return out.str();
}

std::string Text(const analysis::FileAnalysis& analysis) {
    std::ostringstream out;
    writers::WriteTextTable(out, analysis);
    return out.str();
}

struct RecordRegion {
    json file;
    json region;        // null for a file that failed
    std::string slice;  // its slice's position, empty for the file's own regions
};

// The JSON record's regions in record order, with their file's record.
std::vector<RecordRegion> RecordRegions(const std::vector<analysis::FileAnalysis>& analyses) {
    std::vector<RecordRegion> regions;
    for (const analysis::FileAnalysis& a : analyses) {
        const json record = json::parse(writers::JsonLine(a));
        if (record["status"] != "ok") {
            regions.push_back({record, json(), ""});
            continue;
        }
        for (std::size_t i = 0; i < record["slices"].size(); ++i) {
            for (const json& region : record["slices"][i]["regions"]) {
                regions.push_back({record, region, std::to_string(i)});
            }
        }
        for (const json& region : record["regions"]) {
            regions.push_back({record, region, ""});
        }
    }
    return regions;
}

TEST(Writers, EachCsvRowHoldsItsRegionsJsonFieldsAsTheRecordWritesThem) {
    TempDir dir;
    const std::vector<analysis::FileAnalysis> analyses = Analyses(dir);
    const auto rows = ParseCsv(Csv(analyses));
    const auto regions = RecordRegions(analyses);
    ASSERT_EQ(rows.size(), regions.size() + 1);
    const std::vector<std::string>& header = rows[0];
    const auto cell = [&](const std::vector<std::string>& row, const std::string& column) {
        const auto at = std::find(header.begin(), header.end(), column);
        EXPECT_NE(at, header.end()) << column;
        return row.at(static_cast<std::size_t>(at - header.begin()));
    };
    bool sawHostile = false;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const std::vector<std::string>& row = rows[i + 1];
        const auto& [file, region, slice] = regions[i];
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(cell(row, "path"), file["path"]);
        EXPECT_EQ(cell(row, "status"), file["status"]);
        if (region.is_null()) {
            EXPECT_EQ(cell(row, "error"), file["error"]);
            EXPECT_EQ(cell(row, "kind"), "");
            continue;
        }
        EXPECT_EQ(cell(row, "file_verdict"), file["verdict"]);
        EXPECT_EQ(cell(row, "slice"), slice);
        for (const char* key : {"kind", "name", "verdict"}) {
            EXPECT_EQ(cell(row, key), region[key].get<std::string>()) << key;
        }
        for (const char* key : {"offset", "size", "address", "vsize", "entropy", "truncated", "index"}) {
            EXPECT_EQ(cell(row, key), region[key].is_null() ? "" : region[key].dump()) << key;
        }
        for (const char* key : {"mean", "chi_square", "sd_from_random", "distinct", "serial_correlation"}) {
            const json& value = region["statistics"][key];
            EXPECT_EQ(cell(row, key), value.is_null() ? "" : value.dump()) << key;
        }
        EXPECT_EQ(cell(row, "reason"), region["reasons"][0]);
        EXPECT_EQ(cell(row, "segments"),
                  region["segments"].is_null() ? "" : std::to_string(region["segments"].size()));
        sawHostile = sawHostile || cell(row, "name") == "a,\"b\n\xC3\xA9";
    }
    EXPECT_TRUE(sawHostile) << "the name with a comma, a quote and a newline reads back whole";
}

TEST(Writers, ARecordReadBackWritesWhatItsAnalysisWrites) {
    TempDir dir;
    const std::vector<analysis::FileAnalysis> analyses = Analyses(dir);
    std::vector<analysis::FileAnalysis> readBack;
    for (const analysis::FileAnalysis& a : analyses) {
        const std::string line = writers::JsonLine(a);
        readBack.push_back(writers::FromJsonRecord(json::parse(line)));
        EXPECT_EQ(writers::JsonLine(readBack.back()), line);
        if (a.map.status == formats::MapStatus::kOk) {
            EXPECT_EQ(Text(readBack.back()), Text(a));
        }
    }
    EXPECT_EQ(Csv(readBack), Csv(analyses));

    // The report's record keeps the curve, and its page is drawn again the same.
    analysis::AnalysisOptions withCurve;
    withCurve.curve = analysis::CurveOptions{.window = 64, .points = 100};
    const std::vector<analysis::FileAnalysis> drawn{
        analysis::AnalyzeFile(dir.File("hostile.exe"), withCurve)};
    ASSERT_TRUE(drawn[0].curve.has_value());
    const std::vector<analysis::FileAnalysis> redrawn{
        writers::FromJsonRecord(writers::ReportRecord(drawn[0]))};
    std::ostringstream page, again;
    writers::WriteHtmlReport(page, drawn);
    writers::WriteHtmlReport(again, redrawn);
    EXPECT_EQ(again.str(), page.str());
}

// The page's data block, read back as JSON.
json PageData(const std::string& page) {
    const std::string open = "<script type=\"application/json\" id=\"kestrel-data\">";
    const std::size_t start = page.find(open);
    const std::size_t end = page.find("</script>", start);
    EXPECT_NE(start, std::string::npos);
    EXPECT_EQ(page.find('<', start + open.size()), end) << "a '<' inside the data";
    return json::parse(page.substr(start + open.size(), end - start - open.size()));
}

// The page written from the records' text holds the data of the page written from their trees, a name's
// "<script>" included.
TEST(Writers, TheReportPageFromTextHoldsTheDataOfThePageFromTrees) {
    TempDir dir;
    std::vector<analysis::FileAnalysis> analyses = Analyses(dir);
    analysis::AnalysisOptions withCurve;
    withCurve.curve = analysis::CurveOptions{.window = 64, .points = 100};
    analyses.push_back(analysis::AnalyzeFile(dir.File("hostile.exe"), withCurve));
    analyses.back().map.slices.at(0).regions.at(0).name = "</script><script>alert(1)</script>&";
    std::ostringstream fromText, fromTrees;
    writers::WriteHtmlReport(fromText, analyses);
    json records = json::array();
    for (const analysis::FileAnalysis& a : analyses) {
        records.push_back(writers::ReportRecord(a));
    }
    report::WriteReportHtml(fromTrees, records);
    const json data = PageData(fromText.str());
    EXPECT_EQ(data, PageData(fromTrees.str()));
    EXPECT_EQ(data["files"].size(), analyses.size());
    EXPECT_TRUE(data["files"].back().contains("curve"));
}

// A record stored before the statistics joined the map still writes: its regions without verdicts.
TEST(Writers, ARecordWithoutStatisticsStillWritesItsRegions) {
    TempDir dir;
    json record = json::parse(writers::JsonLine(Analyses(dir)[1]));
    for (json& slice : record["slices"]) {
        for (json& region : slice["regions"]) {
            for (const char* key : {"verdict", "reasons", "architecture", "statistics", "segments"}) {
                region.erase(key);
            }
        }
    }
    const analysis::FileAnalysis old = writers::FromJsonRecord(record);
    EXPECT_TRUE(old.regions.empty());
    const auto rows = ParseCsv(Csv({old}));
    ASSERT_EQ(rows.size(), record["slices"][0]["regions"].size() + 1);
    EXPECT_EQ(rows[1][6], record["slices"][0]["regions"][0]["kind"]);
    EXPECT_NE(Text(old).find(".text"), std::string::npos);
    EXPECT_THROW(writers::FromJsonRecord(json::parse(R"({"status": "ok", "slices": [{"format": "ELF99"}]})")),
                 std::invalid_argument);
}

}  // namespace
}  // namespace kestrel::testing
