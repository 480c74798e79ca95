#include "analysis/analyze_many.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;

// Each output says its path, status and size, so that the order and what each file got are seen at once.
std::string Line(const analysis::FileAnalysis& analyzed) {
    return analyzed.map.path + " " + std::string(formats::StatusName(analyzed.map.status)) + " " +
           std::to_string(analyzed.map.size) + (analyzed.map.error.empty() ? "" : " " + analyzed.map.error);
}

std::vector<std::string> Drain(analysis::AnalyzeMany<std::string>& many) {
    std::vector<std::string> lines;
    while (!many.Finished()) {
        for (std::string& line : many.NextReady(10ms)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// Files in the order added, outputs given in their place, a file that fails to open, whatever the jobs.
TEST(AnalyzeMany, OutputsComeInTheOrderAddedWithSkippedPathsInTheirPlace) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(dir.Write("f" + std::to_string(i), Bytes(static_cast<std::size_t>(i) * 100, 'x')));
    }
    for (const unsigned jobs : {1u, 4u}) {
        analysis::AnalyzeMany<std::string> many(jobs, Line, [](const std::string& s) { return s.size(); });
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i % 7 == 3) {
                many.AddOutput("skipped " + std::to_string(i));
                expected.push_back("skipped " + std::to_string(i));
            }
            many.Add(paths[i]);
            expected.push_back(paths[i] + " ok " + std::to_string(i * 100));
        }
        many.Add(dir.File("missing"));
        many.Close();
        const std::vector<std::string> lines = Drain(many);
        ASSERT_EQ(lines.size(), expected.size() + 1);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected) << jobs << " jobs";
        EXPECT_EQ(lines.back().rfind(dir.File("missing") + " open_error 0 ", 0), 0u) << lines.back();
    }
}

// A file whose analysis runs out of memory is a read error that says so; the files after it are analysed.
TEST(AnalyzeMany, AFileThatRunsOutOfMemoryIsAReadErrorAndTheRestGoOn) {
    TempDir dir;
    const std::string small = dir.Write("small", Bytes{'a', 'b', 'c'});
    const std::string huge = dir.Write("huge", Bytes{'a', 'b', 'c', 'd'});
    analysis::AnalyzeMany<std::string> many(
        2, Line, [](const std::string& s) { return s.size(); }, {},
        [&](const std::string& path, const analysis::AnalysisOptions& options) {
            if (path == huge) {
                throw std::bad_alloc();
            }
            return analysis::AnalyzeFile(path, options);
        });
    many.Add(small);
    many.Add(huge);
    many.Add(small);
    many.Close();
    EXPECT_EQ(Drain(many), (std::vector<std::string>{small + " ok 3", huge + " read_error 0 out of memory",
                                                     small + " ok 3"}));
}

}  // namespace
}  // namespace kestrel::testing
