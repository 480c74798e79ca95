// Reports rendered in a real browser: they load with no script error and no fetch, draw the curve and the
// map, keep a one-byte region visible, open with the network gone, and show a comparison's change.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "analysis/curve.h"
#include "report/report.h"
#include "tests/cli/cli_process.h"
#include "tests/report/headless_browser.h"
#include "tests/report/packed_program.h"
#include "tests/report/sample_record.h"
#include "tests/sources/fixture_bytes.h"
#include "tests/sources/temp_dir.h"
#include "writers/html_report.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

// The value of an attribute in an element's opening tag, as the DOM serialises it.
std::string Attribute(const std::string& tag, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(tag, match, std::regex("\\s" + name + "=\"([^\"]*)\""))) {
        return "";
    }
    std::string value = match[1];
    for (const auto& [entity, text] :
         {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (std::size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at + 1)) {
            value.replace(at, std::string(entity).size(), text);
        }
    }
    return value;
}

// The opening tags of the elements whose class list starts with cls.
std::vector<std::string> Tags(const std::string& dom, const std::string& cls) {
    std::vector<std::string> tags;
    const std::regex tag("<[a-z]+ class=\"" + cls + "[ \"][^>]*>");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), tag); it != std::sregex_iterator(); ++it) {
        tags.push_back(it->str());
    }
    return tags;
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

Rect RectOf(const std::string& text) {
    Rect r;
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height);
    return r;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb Hex(std::uint32_t rgb) {
    return {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A screenshot, read with rows from the top as the page lays them out.
class Screenshot {
  public:
    explicit Screenshot(const std::string& path) : bitmap_(FreeImage_Load(FIF_PNG, path.c_str(), 0)) {}
    ~Screenshot() {
        if (bitmap_ != nullptr) {
            FreeImage_Unload(bitmap_);
        }
    }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    bool Loaded() const { return bitmap_ != nullptr; }
    int Width() const { return static_cast<int>(FreeImage_GetWidth(bitmap_)); }
    int Height() const { return static_cast<int>(FreeImage_GetHeight(bitmap_)); }
    Rgb At(int x, int y) const {
        RGBQUAD pixel{};
        FreeImage_GetPixelColor(bitmap_, static_cast<unsigned>(x), static_cast<unsigned>(Height() - 1 - y),
                                &pixel);
        return {pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue};
    }
    // How many columns of the rectangle hold a pixel near the colour.
    int ColumnsWith(const Rect& r, Rgb color, int tolerance) const {
        int columns = 0;
        for (int x = r.x; x < r.x + r.width && x < Width(); ++x) {
            for (int y = r.y; y < r.y + r.height && y < Height(); ++y) {
                if (Near(At(x, y), color, tolerance)) {
                    ++columns;
                    break;
                }
            }
        }
        return columns;
    }
    // The highest row of the column range that holds a pixel near the colour, or -1.
    int TopOf(int x0, int x1, int y0, int y1, Rgb color, int tolerance) const {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (Near(At(x, y), color, tolerance)) {
                    return y;
                }
            }
        }
        return -1;
    }

  private:
    FIBITMAP* bitmap_;
};

class BrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        browser_ = HeadlessBrowser::Find();
        if (!browser_) {
            GTEST_SKIP()
                << "no browser: put Debian's chromium on PATH, or name one in KESTREL_CHROMIUM, to render "
                   "the reports";
        }
    }

    // Writes the sample file and its record with the curve of its bytes.
    json Sample(const std::string& name, SampleOptions options = {}) const {
        SampleFile sample = MakeSample(dir_.File(name), options);
        dir_.Write(name, sample.bytes);
        sample.record["curve"] = writers::CurveJson(*analysis::ComputeFileCurve(dir_.File(name)).curve);
        return sample.record;
    }
    std::string WriteReport(const std::string& name, const json& records) const {
        std::ofstream out(dir_.File(name));
        report::WriteReportHtml(out, records);
        return dir_.File(name);
    }
    // The DOM of a page that loaded, drew and met no error: the page marks its root element.
    std::string LoadedDom(const std::string& html, bool offline = false) const {
        const std::string dom = browser_->DumpDom(html, offline);
        const std::string root = RootTag(dom);
        EXPECT_EQ(Attribute(root, "data-kestrel-ready"), "1") << root;
        EXPECT_EQ(Attribute(root, "data-kestrel-error"), "");
        return dom;
    }
    static std::string RootTag(const std::string& dom) {
        std::smatch match;
        return std::regex_search(dom, match, std::regex("<html[^>]*>")) ? match.str() : std::string();
    }

    std::optional<HeadlessBrowser> browser_;
    TempDir dir_;
};

TEST_F(BrowserTest, AReportDrawsItsMapItsCurveAndItsTable) {
    const json record = Sample("sample.bin");
    const std::string html = WriteReport("report.html", json::array({record}));
    const std::string dom = LoadedDom(html);

    // Every region is in the map and in the table.
    std::map<std::string, std::string> regions;
    for (const std::string& tag : Tags(dom, "region")) {
        regions[Attribute(tag, "data-name")] = tag;
    }
    EXPECT_EQ(regions.size(), 9u);
    for (const char* name :
         {"headers", ".tiny", ".text", ".rodata", ".pad", ".packed", ".data", "LOAD", "overlay"}) {
        EXPECT_TRUE(regions.count(name)) << name;
    }
    EXPECT_EQ(Tags(dom, "region-row").size(), 9u);
    // The findings are listed, the unexpected one first, and marked along the top of the curve.
    const std::vector<std::string> findings = Tags(dom, "finding");
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(Attribute(findings[0], "data-offset"), std::to_string(0xC000));
    EXPECT_EQ(Attribute(findings[0], "data-expected"), "0");
    EXPECT_EQ(Attribute(findings[1], "data-expected"), "1");
    EXPECT_EQ(Attribute(Tags(dom, "chart")[0], "data-finding-marks"), "2");
    ASSERT_TRUE(regions.count(".tiny"));
    const Rect tiny = RectOf(Attribute(regions[".tiny"], "data-rect"));
    EXPECT_GE(tiny.width, 5);
    const Rect plot = RectOf(Attribute(Tags(dom, "chart")[0], "data-plot-rect"));
    ASSERT_GT(plot.width, 600);
    ASSERT_GT(plot.height, 100);

    const std::string png = dir_.File("report.png");
    ASSERT_TRUE(browser_->Screenshot(html, png));
    const Screenshot shot(png);
    ASSERT_TRUE(shot.Loaded());
    // The one-byte region shows in its verdict's colour (data: sky blue) inside its border.
    EXPECT_TRUE(Near(shot.At(tiny.x + tiny.width / 2, tiny.y + tiny.height / 2), Hex(0x56B4E9), 12));
    // The mean line runs across the plot, and the 256-byte spike in the code reaches above 6 bits per byte.
    EXPECT_GT(shot.ColumnsWith(plot, Hex(0x000000), 60), plot.width * 9 / 10);
    const double size = record["size"];
    const int spikeX =
        plot.x + static_cast<int>(plot.width * (static_cast<double>(kSampleSpikeOffset) + 128) / size);
    const int top = shot.TopOf(spikeX - 3, spikeX + 3, plot.y, plot.y + plot.height, Hex(0x000000), 80);
    ASSERT_GE(top, 0);
    EXPECT_LT(top, plot.y + plot.height * 2 / 8) << "the spike's top at row " << top;
    // The random section is shaded in its verdict's colour (vermillion, faded over white).
    const int packedX = plot.x + static_cast<int>(plot.width * (0xC000 + 0x4000) / size);
    EXPECT_TRUE(Near(shot.At(packedX, plot.y + plot.height - 10), Hex(0xF2CFB3), 24));
    // Its finding's bar, vermillion, along the top of the plot.
    EXPECT_TRUE(Near(shot.At(packedX, plot.y + 2), Hex(0xD55E00), 24));
}

TEST_F(BrowserTest, ALinkOpensTheCurveOnTheRangeItNames) {
    const std::string html = WriteReport("report.html", json::array({Sample("sample.bin")}));
    const std::string link = html + "#0x4E00-0x5400";
    const std::string dom = LoadedDom(link);
    const std::string chart = Tags(dom, "chart")[0];
    EXPECT_EQ(Attribute(chart, "data-view"), "0x4E00-0x5400");
    const Rect plot = RectOf(Attribute(chart, "data-plot-rect"));
    const std::string png = dir_.File("zoomed.png");
    ASSERT_TRUE(browser_->Screenshot(link, png));
    const Screenshot shot(png);
    ASSERT_TRUE(shot.Loaded());
    // Zoomed in, the 256-byte spike in the code fills a good part of the plot above 6 bits per byte.
    const Rect high{plot.x, plot.y, plot.width, plot.height / 4};
    EXPECT_GT(shot.ColumnsWith(high, Hex(0x000000), 60), plot.width / 6);
}

TEST_F(BrowserTest, AReportOpensWithTheNetworkGoneAndAFetchWouldShow) {
    const std::string html = WriteReport("report.html", json::array({Sample("sample.bin")}));
    LoadedDom(html, /*offline=*/true);

    // The guard the other tests rely on: a page that fetches anything is marked with an error.
    std::ifstream in(html);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    page.replace(page.find("<main"), 0, "<img alt=\"\" src=\"http://127.0.0.1:9/x.png\">");
    const std::string fetching = dir_.File("fetching.html");
    std::ofstream(fetching) << page;
    const std::string dom = browser_->DumpDom(fetching, true);
    EXPECT_NE(Attribute(RootTag(dom), "data-kestrel-error").find("blocked a fetch"), std::string::npos)
        << RootTag(dom);
}

TEST_F(BrowserTest, RecordsWithoutVerdictsFailedOrHostileStillLoad) {
    json hostile = MakeSample(dir_.File("hostile.bin")).record;
    json& regions = hostile["slices"][0]["regions"];
    regions[0]["name"] = "<img src=x onerror=\"document.title='owned'\">";
    regions[1]["offset"] = "0x10";
    regions[2]["size"] = 0;
    regions[3]["truncated"] = true;
    regions[4]["statistics"] = "none";
    regions[5]["segments"] = {{{"start", 5}}, 7, {{"start", 0xC000}, {"end", 0xD000}, {"verdict", "novel"}}};
    hostile["slices"].push_back(nullptr);
    hostile["curve"] = {{"start", {0, 10}}, {"end", {10}}, {"min", "x"}};
    const json records = json::array({Sample("plain.bin", {.verdicts = false}),
                                      {{"path", "missing.bin"}, {"status", "open_error"}},
                                      hostile,
                                      json::object(),
                                      42});
    const std::string dom = LoadedDom(WriteReport("mixed.html", records));
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_NE(dom.find("&lt;img src=x"), std::string::npos);
    EXPECT_NE(dom.find("open_error"), std::string::npos);
    EXPECT_EQ(Tags(dom, "file").size(), 5u);

    // A comparison of such records, either way round and aligned by regions, loads too.
    for (const auto& [a, b] : {std::pair{records[1], hostile}, std::pair{hostile, records[0]}}) {
        std::ofstream(dir_.File("mixed-diff.html")) << [&] {
            std::ostringstream out;
            report::WriteDiffHtml(out, a, b, report::DiffRecords(a, b, report::Align::kRegions));
            return out.str();
        }();
        EXPECT_EQ(LoadedDom(dir_.File("mixed-diff.html")).find("<img"), std::string::npos);
    }
}

TEST_F(BrowserTest, ADiffShowsBothCurvesAndThePackedSection) {
    const json a = Sample("sample.bin");
    const json b = Sample("packed.bin", {.packed = true});
    const std::string html = dir_.File("diff.html");
    std::ofstream(html) << [&] {
        std::ostringstream out;
        report::WriteDiffHtml(out, a, b, report::DiffRecords(a, b, report::Align::kRegions));
        return out.str();
    }();
    const std::string dom = LoadedDom(html);
    std::map<std::string, std::string> changes;
    for (const std::string& tag : Tags(dom, "diff-row")) {
        changes[Attribute(tag, "data-name")] = Attribute(tag, "class");
    }
    EXPECT_EQ(changes[".text"], "diff-row changed big");
    EXPECT_EQ(changes[".packed"], "diff-row same");
    EXPECT_EQ(Tags(dom, "region").size(), 18u);

    const std::string png = dir_.File("diff.png");
    ASSERT_TRUE(browser_->Screenshot(html, png));
    const Screenshot shot(png);
    ASSERT_TRUE(shot.Loaded());
    const Rect plot = RectOf(Attribute(Tags(dom, "chart")[0], "data-plot-rect"));
    // A's line (blue) and B's (vermillion) both run along the plot; over the code they part: B high, A low.
    EXPECT_GT(shot.ColumnsWith(plot, Hex(0x0072B2), 40), plot.width / 2);
    EXPECT_GT(shot.ColumnsWith(plot, Hex(0xD55E00), 40), plot.width / 3);
    const double size = a["size"];
    const int codeX = plot.x + static_cast<int>(plot.width * 0x3000 / size);
    const int aTop = shot.TopOf(codeX - 2, codeX + 2, plot.y, plot.y + plot.height, Hex(0x0072B2), 40);
    const int bTop = shot.TopOf(codeX - 2, codeX + 2, plot.y, plot.y + plot.height, Hex(0xD55E00), 40);
    ASSERT_GE(aTop, 0);
    ASSERT_GE(bTop, 0);
    EXPECT_LT(bTop + plot.height / 8, aTop);
}

TEST_F(BrowserTest, TheCommandsPagesOfACompiledProgramLoad) {
    const PackedProgram program = MakePackedProgram(dir_);
    ASSERT_TRUE(program.error.empty()) << program.error;
    const std::string report = dir_.File("report.html");
    const std::string diff = dir_.File("diff.html");
    ASSERT_EQ(RunKestrelCli({"report", program.plain, "-o", report}).exitCode, 0);
    ASSERT_EQ(
        RunKestrelCli({"diff", "--align", "regions", program.plain, program.packed, "-o", diff}).exitCode, 0);
    const json mapped = json::parse(RunKestrelCli({"--json", "map", program.plain}).out);
    const std::size_t regions = mapped["slices"][0]["regions"].size() + mapped["regions"].size();

    const std::string reportDom = LoadedDom(report);
    EXPECT_EQ(Tags(reportDom, "region").size(), regions);
    EXPECT_EQ(Tags(reportDom, "region-row").size(), regions);
    EXPECT_FALSE(Attribute(Tags(reportDom, "chart")[0], "data-plot-rect").empty());
    const std::string diffDom = LoadedDom(diff);
    EXPECT_EQ(Tags(diffDom, "region").size(), 2 * regions);
    std::set<std::string> changed;
    for (const std::string& tag : Tags(diffDom, "diff-row")) {
        if (Attribute(tag, "data-change") == "changed") {
            changed.insert(Attribute(tag, "data-name"));
        }
    }
    EXPECT_TRUE(changed.count(".text"));
    // With the map's verdicts, the packed code's row is bold: its verdict changed.
    for (const std::string& tag : Tags(diffDom, "diff-row")) {
        if (Attribute(tag, "data-name") == ".text") {
            EXPECT_EQ(Attribute(tag, "class"), "diff-row changed big");
        }
    }
    for (const std::string& tag : Tags(reportDom, "region")) {
        if (Attribute(tag, "data-name") == ".text") {
            EXPECT_EQ(Attribute(tag, "data-verdict"), "code");
        }
    }
}

// An embedded file's own map opens under its row: a program after random bytes (offsets from its first byte)
// and the same program gzipped (offsets in its decoded bytes), each with its regions' table.
TEST_F(BrowserTest, AnEmbeddedFilesMapOpensUnderItsRow) {
    const PackedProgram program = MakePackedProgram(dir_);
    ASSERT_TRUE(program.error.empty()) << program.error;
    const std::string gzipped = dir_.File("plain.gz");
    ASSERT_EQ(std::system(("gzip -9c '" + program.plain + "' > '" + gzipped + "'").c_str()), 0);
    Bytes bytes = Noise(5000, 7);
    for (const std::string& part : {program.plain, gzipped}) {
        const Bytes read = ReadBytes(part);
        bytes.insert(bytes.end(), read.begin(), read.end());
    }
    const std::string blob = dir_.Write("blob.bin", bytes);
    const std::string report = dir_.File("report.html");
    ASSERT_EQ(RunKestrelCli({"report", blob, "-o", report}).exitCode, 0);
    const json mapped = json::parse(RunKestrelCli({"--json", "map", blob}).out);
    std::size_t inner = 0;
    for (const json& region : mapped["slices"][0]["regions"]) {
        if (region["kind"] == "embedded" && region.contains("map") && region["map"].is_object()) {
            inner += region["map"]["slices"][0]["regions"].size() + region["map"]["regions"].size();
        }
    }
    ASSERT_GT(inner, 0u);

    const std::string dom = LoadedDom(report);
    const std::vector<std::string> nested = Tags(dom, "nested-map");
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(Attribute(nested[0], "data-format"), "ELF");
    EXPECT_EQ(Attribute(nested[0], "data-offsets"), "embedded");
    EXPECT_EQ(Attribute(nested[1], "data-format"), "gzip");
    EXPECT_EQ(Attribute(nested[1], "data-offsets"), "decoded");
    // Every row of the file and of the maps inside it.
    const std::size_t outer = mapped["slices"][0]["regions"].size() + mapped["regions"].size();
    EXPECT_GE(Tags(dom, "region-row").size(), outer + inner);
}

}  // namespace
}  // namespace kestrel::testing
