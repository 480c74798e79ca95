// Two records compared: which regions pair, what changed, and the anchors of an alignment by regions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report/alignment.h"
#include "report/report.h"
#include "tests/report/sample_record.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;
using report::Align;
using report::Anchor;
using report::DiffRecords;

// Compares pairs of JSON records and checks which regions pair, what each entry reports and how
// two files line up. Most records are built by hand from Region and Record, so each expected
// number follows from the test's own literals; the others come from the sample or are deliberately
// malformed. A test passes both to DiffRecords and picks entries out of the result with Entry,
// which returns a reference into the diff, so the diff must outlive it. AlignmentAnchors is also
// called directly with candidate points. Changes read as b minus a throughout.
json Region(const char* kind, const char* name, std::uint64_t offset, std::uint64_t size,
            double entropy = 1.0) {
    return {{"kind", kind}, {"name", name}, {"offset", offset}, {"size", size}, {"entropy", entropy}};
}

// One slice spans the whole file, and neither the slice nor its regions carry a verdict or a file
// entropy. Tests that need a second slice or regions outside the slices add them afterwards.
json Record(std::uint64_t size, std::initializer_list<json> regions, const char* machine = "x86-64") {
    return {{"path", "f"},
            {"status", "ok"},
            {"size", size},
            {"slices", {{{"machine", machine}, {"offset", 0}, {"size", size}, {"regions", json(regions)}}}}};
}

// The nth entry of that name (and kind, when one is given) in the diff's order.
const json& Entry(const json& diff, const std::string& name, int nth = 0, const std::string& kind = "") {
    for (const json& entry : diff["regions"]) {
        // The count drops only when name and kind both match, because && stops before nth--
        // otherwise. With nth = 2, two matches take it to 0 and the third is returned.
        if (entry["name"] == name && (kind.empty() || entry["kind"] == kind) && nth-- == 0) {
            return entry;
        }
    }
    // Static, so the returned reference stays valid after the call. ADD_FAILURE marks the test
    // failed but does not leave the function, so something must still be returned.
    static const json none;
    ADD_FAILURE() << "no entry " << name;
    return none;
}

TEST(DiffRecords, APackedSectionIsTheChangeAndTheRestIsTheSame) {
    const json a = MakeSample("a.bin").record;
    const json b = MakeSample("b.bin", {.packed = true}).record;
    const json diff = DiffRecords(a, b, Align::kOffset);

    const json& text = Entry(diff, ".text");
    EXPECT_EQ(text["change"], "changed");
    EXPECT_EQ(text["size_change"], 0);
    EXPECT_GT(text["entropy_change"].get<double>(), 2.5);
    EXPECT_EQ(text["verdict_change"], true);
    EXPECT_EQ(text["a"]["verdict"], "code");
    EXPECT_EQ(text["b"]["verdict"], "random");
    EXPECT_EQ(Entry(diff, "LOAD")["change"], "changed");  // the segment holds .text
    for (const char* same : {"headers", ".tiny", ".rodata", ".pad", ".packed", ".data", "overlay"}) {
        EXPECT_EQ(Entry(diff, same)["change"], "same") << same;
    }
    // Matched counts every pair, changed or not: the seven same regions above plus .text and LOAD
    // make 9.
    EXPECT_EQ(diff["summary"], json({{"matched", 9}, {"changed", 2}, {"only_a", 0}, {"only_b", 0}}));
    EXPECT_GT(diff["entropy_change"].get<double>(), 0.4);
    // Anchors belong to an alignment by regions; the key is left out for one by offset.
    EXPECT_FALSE(diff.contains("anchors"));
    // In file order.
    std::uint64_t last = 0;
    // Reading a's offset relies on every region having paired: an only_b entry has no a side to
    // read.
    for (const json& entry : diff["regions"]) {
        const std::uint64_t offset = entry["a"]["offset"];
        EXPECT_GE(offset, last);
        last = offset;
    }
}

TEST(DiffRecords, PairsByKindAndNameInOffsetOrderAndListsTheRest) {
    // The .data at 0x900 is listed before the one at 0x100, so pairing in listed order would join
    // 0x900 to b's 0x200. By offset, 0x100 meets 0x200 and 0x900 meets 0xA00, which leaves b's
    // third .data at 0x2000 alone.
    const json a =
        Record(0x2000, {Region("section", ".data", 0x900, 0x100), Region("section", ".data", 0x100, 0x100),
                        Region("section", ".gone", 0x1000, 0x10), Region("segment", ".text", 0x0, 0x800),
                        Region("section", ".text", 0x0, 0x400, 5.0)});
    const json b =
        Record(0x3000, {Region("section", ".data", 0x200, 0x180), Region("section", ".data", 0xA00, 0x100),
                        Region("section", ".data", 0x2000, 0x10), Region("section", ".new", 0x2800, 0x10),
                        Region("section", ".text", 0x0, 0x400, 6.5)});
    const json diff = DiffRecords(a, b, Align::kOffset);
    const json& first = Entry(diff, ".data", 0);
    EXPECT_EQ(first["a"]["offset"], 0x100);
    EXPECT_EQ(first["b"]["offset"], 0x200);
    // 0x180 - 0x100; the size alone makes this pair changed, as both entropies are 1.0.
    EXPECT_EQ(first["size_change"], 0x80);
    EXPECT_EQ(first["change"], "changed");
    const json& second = Entry(diff, ".data", 1);
    EXPECT_EQ(second["a"]["offset"], 0x900);
    EXPECT_EQ(second["b"]["offset"], 0xA00);
    EXPECT_EQ(second["change"], "same");  // moved, but of the same size and entropy
    EXPECT_EQ(Entry(diff, ".data", 2)["change"], "only_b");
    EXPECT_EQ(Entry(diff, ".gone")["change"], "only_a");
    EXPECT_TRUE(Entry(diff, ".gone")["b"].is_null());
    EXPECT_EQ(Entry(diff, ".new")["change"], "only_b");
    // A segment and a section of one name are different regions.
    EXPECT_EQ(Entry(diff, ".text", 0, "segment")["change"], "only_a");
    const json& text = Entry(diff, ".text", 0, "section");
    EXPECT_DOUBLE_EQ(text["entropy_change"].get<double>(), 1.5);
    EXPECT_FALSE(text.contains("verdict_change"));  // neither has a verdict
    EXPECT_EQ(diff["size_change"], 0x1000);
    // Matched are two .data and the .text section; of these the first .data changed in size and
    // .text in entropy. Only in a are .gone and the .text segment, only in b the third .data and
    // .new.
    EXPECT_EQ(diff["summary"], json({{"matched", 3}, {"changed", 2}, {"only_a", 2}, {"only_b", 2}}));
}

TEST(DiffRecords, SlicesOfFatFilesPairByMachine) {
    // The two files list their machines in opposite order, with the regions at 0x1000 and 0x3000
    // swapped to match. Pairing slices by position would therefore join the wrong code.
    json a = Record(0x4000, {Region("section", "__text", 0x1000, 0x100)}, "x86-64");
    a["slices"].push_back(
        {{"machine", "arm64"}, {"regions", json::array({Region("section", "__text", 0x3000, 0x100, 2.0)})}});
    json b = Record(0x4000, {Region("section", "__text", 0x1000, 0x100, 3.0)}, "arm64");
    b["slices"].push_back(
        {{"machine", "x86-64"}, {"regions", json::array({Region("section", "__text", 0x3000, 0x100)})}});
    // The fat header is the file's own region, outside both slices.
    a["regions"] = json::array({Region("header", "fat header", 0, 0x20)});
    b["regions"] = json::array({Region("header", "fat header", 0, 0x20, 1.5)});
    const json diff = DiffRecords(a, b, Align::kOffset);
    ASSERT_EQ(diff["regions"].size(), 3u);
    EXPECT_EQ(Entry(diff, "fat header")["slice"], "file");
    EXPECT_DOUBLE_EQ(Entry(diff, "fat header")["entropy_change"].get<double>(), 0.5);
    // XOR with 0x2000 turns 0x1000 into 0x3000 and back, so one check serves both slices. A pair
    // made by position would have equal offsets and fail.
    for (int i = 0; i < 2; ++i) {
        const json& entry = Entry(diff, "__text", i);
        EXPECT_EQ(entry["a"]["offset"].get<std::uint64_t>() ^ 0x2000,
                  entry["b"]["offset"].get<std::uint64_t>());
    }
    EXPECT_DOUBLE_EQ(Entry(diff, "__text", 1)["entropy_change"].get<double>(), 1.0);  // arm64: 2.0 -> 3.0
}

TEST(DiffRecords, RecordsWithoutRegionsOrFieldsCompareWithoutThrowing) {
    const json failed = {{"path", "gone"}, {"status", "open_error"}};
    // Wrong types at each level: a region whose name is a number, regions that are a number and an
    // array, a slice that is a string, and a negative size.
    const json garbage = json::parse(R"({"slices": [{"regions": [{"name": 7}, 3, []]}, "x"], "size": -4})");
    const json sample = MakeSample("s").record;
    // The left side also takes an empty array and null, which are not objects at all. Both lists
    // must still come out as arrays, even if empty, so that a reader can loop over them without a
    // check.
    for (const json& x : {failed, garbage, sample, json::array(), json()}) {
        for (const json& y : {failed, garbage, sample}) {
            const json diff = DiffRecords(x, y, Align::kRegions);
            EXPECT_TRUE(diff["regions"].is_array());
            EXPECT_TRUE(diff["anchors"].is_array());
        }
    }
    const json diff = DiffRecords(failed, sample, Align::kOffset);
    // A failed record has no regions, so all 9 of the sample's stand alone on the b side.
    EXPECT_EQ(diff["summary"]["only_b"], 9);
    EXPECT_EQ(diff["a"]["status"], "open_error");
}

TEST(AlignmentAnchors, KeepTheLongestRunThatRisesInBothFiles) {
    // Regions at (a, b): two that moved by 0x100, one that crossed them, one past the end of b.
    const std::vector<Anchor> candidates = {{0x100, 0x200}, {0x200, 0x300},  {0x300, 0x400}, {0x400, 0x500},
                                            {0x500, 0x250}, {0x600, 0x9000}, {0, 0x10}};
    const std::vector<Anchor> anchors = report::AlignmentAnchors(candidates, 0x1000, 0x1100);
    // The start and the pair of file sizes are added to the kept candidates, so the map covers
    // both files from end to end.
    EXPECT_EQ(anchors,
              (std::vector<Anchor>{
                  {0, 0}, {0x100, 0x200}, {0x200, 0x300}, {0x300, 0x400}, {0x400, 0x500}, {0x1000, 0x1100}}));
    // For two empty files the start and the end are the same point, which is listed once.
    EXPECT_EQ(report::AlignmentAnchors({}, 0, 0), (std::vector<Anchor>{{0, 0}}));
}

TEST(AlignmentAnchors, ARegionThatGrewStretchesTheMapBetweenItsEnds) {
    const json a = Record(
        0x3000, {Region("section", ".text", 0x1000, 0x1000), Region("section", ".data", 0x2000, 0x800)});
    const json b = Record(
        0x4000, {Region("section", ".text", 0x1000, 0x2000), Region("section", ".data", 0x3000, 0x800)});
    const json diff = DiffRecords(a, b, Align::kRegions);
    EXPECT_EQ(diff["align"], "regions");
    // Each region gives its start and its end. The end of .text and the start of .data are both
    // (0x2000, 0x3000) and appear once. Between (0x1000, 0x1000) and that point, one byte of a
    // spans two of b.
    EXPECT_EQ(diff["anchors"],
              json({{0, 0}, {0x1000, 0x1000}, {0x2000, 0x3000}, {0x2800, 0x3800}, {0x3000, 0x4000}}));
}

// Sizes are 64-bit: their change is exact where a JSON integer holds it, saturated and said so where none
// does, and always exact as text; the difference never overflows.
TEST(DiffRecords, SizeChangesAreExactOrSaturatedAndSaidSo) {
    constexpr std::uint64_t kTop = UINT64_MAX;
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    struct Case {
        std::uint64_t before;
        std::uint64_t after;
        json change;
        const char* text;
        bool saturated;
    };
    // The range is lopsided: a rise fits an unsigned integer up to 2^64 - 1, a fall only a signed
    // one down to -2^63. So 16 to the top is exact, while the same fall is clamped to INT64_MIN
    // and flagged. A fall of exactly 2^63 equals INT64_MIN without clamping, so the value alone
    // cannot tell the two apart and the flag must.
    for (const Case& c :
         {Case{16, kTop, json(kTop - 16), "+18446744073709551599", false},
          Case{kTop, 16, json(INT64_MIN), "-18446744073709551599", true},
          Case{kHalf, 0, json(INT64_MIN), "-9223372036854775808", false},
          Case{kHalf - 1, 0, json(INT64_MIN + 1), "-9223372036854775807", false},
          Case{0, kTop, json(kTop), "+18446744073709551615", false},
          Case{0x4000, 0x3000, json(-0x1000), "-4096", false}, Case{7, 7, json(0), "0", false}}) {
        SCOPED_TRACE(c.text);
        const json diff = DiffRecords(Record(c.before, {Region("section", "s", 0, c.before)}),
                                      Record(c.after, {Region("section", "s", 0, c.after)}), Align::kOffset);
        // The file and its one region have the same sizes, so both levels must report the same
        // change.
        for (const json& entry : {diff, Entry(diff, "s")}) {
            EXPECT_EQ(entry["size_change"], c.change);
            EXPECT_EQ(entry["size_change_text"], c.text);
            // A missing flag counts as false here, so it need only be present when the value was
            // clamped.
            EXPECT_EQ(entry.value("size_change_saturated", false), c.saturated);
        }
        // Both entropies are 1.0, so size alone decides. A region that shrinks to 0 bytes still
        // pairs and reads as changed, not as only_a.
        EXPECT_EQ(Entry(diff, "s")["change"], c.before == c.after ? "same" : "changed");
    }
}

}  // namespace
}  // namespace kestrel::testing
