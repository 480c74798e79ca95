// The page as text: self-contained, and its data block reads back as the records whatever their strings
// hold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "analysis/curve.h"
#include "report/report.h"
#include "tests/report/sample_record.h"
#include "writers/html_report.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

std::string Page(const json& records) {
    std::ostringstream out;
    report::WriteReportHtml(out, records);
    return out.str();
}

// The data block's JSON. An HTML parser ends the block at the first "</script" in any letter case, so none
// may stand inside: the block holds no '<' at all.
json DataBlock(const std::string& page) {
    const std::string open = "<script type=\"application/json\" id=\"kestrel-data\">";
    const std::size_t start = page.find(open);
    EXPECT_NE(start, std::string::npos);
    const std::size_t end = page.find("</script>", start);
    const std::string text = page.substr(start + open.size(), end - start - open.size());
    EXPECT_EQ(text.find('<'), std::string::npos);
    return json::parse(text);
}

TEST(ReportPage, LoadsNothingFromOutsideAndForbidsEveryFetch) {
    const std::string page = Page(json::array({MakeSample("a.bin").record}));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"),
              std::string::npos);
    // No element names a resource: no src or href attribute, no url() in the styles, no import.
    EXPECT_FALSE(std::regex_search(page, std::regex(R"((src|href)\s*=)", std::regex::icase)));
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    // The plotting library and the page's script are inline.
    EXPECT_NE(page.find("var uPlot="), std::string::npos);
    EXPECT_NE(page.find("kestrel-data"), std::string::npos);
    // The library's licence asks that its notice go with every copy: one comment, ahead of the library,
    // holds it whole.
    const std::size_t notice = page.find("<!--");
    ASSERT_NE(notice, std::string::npos);
    EXPECT_EQ(page.find("<!--", notice + 1), std::string::npos);
    const std::string comment = page.substr(notice, page.find("-->", notice) - notice);
    EXPECT_NE(comment.find("uPlot"), std::string::npos);
    EXPECT_NE(comment.find("Copyright (c) 2022 Leon Sorokin"), std::string::npos);
    EXPECT_NE(comment.find("The above copyright notice and this permission notice shall be included"),
              std::string::npos);
    EXPECT_NE(comment.find("THE SOFTWARE."), std::string::npos);
    EXPECT_LT(notice, page.find("var uPlot="));
    // The head's fetch listener, the data block and the two scripts each end once: nothing inside them
    // ends one early.
    std::size_t closings = 0;
    for (std::size_t at = page.find("</script>"); at != std::string::npos;
         at = page.find("</script>", at + 1)) {
        ++closings;
    }
    EXPECT_EQ(closings, 4u);
}

TEST(ReportPage, StringsThatCouldEndTheScriptOrAreNotUtf8ReadBackAsText) {
    json record = MakeSample("a.bin").record;
    const std::string hostile = "</script><script>alert(1)</script><!-- & -->";
    record["slices"][0]["regions"][0]["name"] = hostile;
    record["path"] = std::string("bad\xff\xfe utf-8 \xe2\x82");
    const std::string page = Page(json::array({record}));
    EXPECT_EQ(page.find(hostile), std::string::npos);
    const json data = DataBlock(page);
    EXPECT_EQ(data["kind"], "report");
    EXPECT_EQ(data["files"][0]["slices"][0]["regions"][0]["name"], hostile);
    EXPECT_EQ(data["files"][0]["path"], "bad\xef\xbf\xbd\xef\xbf\xbd utf-8 \xef\xbf\xbd");
    EXPECT_EQ(data["files"][0]["size"], record["size"]);
}

TEST(ReportPage, AReportOfALargeFileStaysSmall) {
    // 64 MiB of zeros with a random stretch every 4 MiB, made as it is read.
    const std::uint64_t size = std::uint64_t{64} << 20;
    std::uint64_t at = 0;
    const Bytes noise = Noise(4096, 5);
    const analysis::CurveResult curve = analysis::ComputeCurve(size, [&](std::span<std::uint8_t> into) {
        for (std::uint8_t& byte : into) {
            byte = (at >> 22) % 2 == 1 && (at & 0x3FFFFF) < 4096 ? noise[at & 4095] : 0;
            ++at;
        }
        return into.size();
    });
    ASSERT_TRUE(curve.curve);
    EXPECT_EQ(curve.curve->points.size(), 2048u);
    json record = MakeSample("large.bin").record;
    record["size"] = size;
    record["curve"] = writers::CurveJson(*curve.curve);
    const std::string page = Page(json::array({record}));
    // The page's scripts and styles, about 105 KB, and about 70 bytes per point.
    EXPECT_LT(page.size(), 300'000u);
}

TEST(ReportPage, ADiffCarriesBothRecordsAndTheirComparison) {
    const json a = MakeSample("a.bin").record;
    const json b = MakeSample("b.bin", {.packed = true}).record;
    const json diff = report::DiffRecords(a, b, report::Align::kRegions);
    std::ostringstream out;
    report::WriteDiffHtml(out, a, b, diff);
    const json data = DataBlock(out.str());
    EXPECT_EQ(data["kind"], "diff");
    EXPECT_EQ(data["files"], json::array({a, b}));
    EXPECT_EQ(data["diff"], diff);
}

}  // namespace
}  // namespace kestrel::testing
