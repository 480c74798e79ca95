// A test-only stand-in for the report commands: writes the sample's files and records, and reports and
// comparisons of records read from JSON files, adding each record's curve from its file when it has none.
//
//   report_fixture_driver sample DIR                       DIR/sample.bin, .json and DIR/packed.bin, .json
//   report_fixture_driver report OUT.html RECORD.json...
//   report_fixture_driver diff OUT.html A.json B.json [regions]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis/curve.h"
#include "report/report.h"
#include "tests/report/sample_record.h"
#include "writers/html_report.h"

namespace {

using nlohmann::json;

json ReadRecord(const std::string& path) {
    std::ifstream in(path);
    json record = json::parse(in);
    if (!record.contains("curve") && record.value("status", "ok") == "ok" && record.contains("path")) {
        const kestrel::analysis::CurveResult curve = kestrel::analysis::ComputeFileCurve(record["path"]);
        if (curve.curve) {
            record["curve"] = kestrel::writers::CurveJson(*curve.curve);
        }
    }
    return record;
}

void WriteSample(const std::filesystem::path& dir, const std::string& name,
                 kestrel::testing::SampleOptions options) {
    const std::string bin = (dir / (name + ".bin")).string();
    const kestrel::testing::SampleFile sample = kestrel::testing::MakeSample(bin, options);
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(sample.bytes.data()),
               static_cast<std::streamsize>(sample.bytes.size()));
    std::ofstream(dir / (name + ".json")) << sample.record.dump(1) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "sample" && argc == 3) {
        WriteSample(argv[2], "sample", {});
        WriteSample(argv[2], "packed", {.packed = true});
        return 0;
    }
    if (command == "report" && argc >= 4) {
        json records = json::array();
        for (int i = 3; i < argc; ++i) {
            records.push_back(ReadRecord(argv[i]));
        }
        std::ofstream out(argv[2]);
        kestrel::report::WriteReportHtml(out, records);
        return out ? 0 : 1;
    }
    if (command == "diff" && (argc == 5 || argc == 6)) {
        const json a = ReadRecord(argv[3]);
        const json b = ReadRecord(argv[4]);
        const auto align = argc == 6 && std::string(argv[5]) == "regions" ? kestrel::report::Align::kRegions
                                                                          : kestrel::report::Align::kOffset;
        std::ofstream out(argv[2]);
        kestrel::report::WriteDiffHtml(out, a, b, kestrel::report::DiffRecords(a, b, align));
        return out ? 0 : 1;
    }
    std::cerr << "usage: report_fixture_driver sample DIR | report OUT.html RECORD.json... | "
                 "diff OUT.html A.json B.json [regions]\n";
    return 2;
}
