// The map view's model on real compilers' output and on maps made by hand: lanes, table, selection, scale.

#include "mapview/map_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "formats/file_map.h"
#include "tests/mapview/map_view_fixtures.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

using formats::RegionKind;
using mapview::Column;
using mapview::MapModel;
using mapview::RegionId;

// The PE32+ fixture with 64 KiB of random bytes after its image: an overlay the analysis finds random.
std::string Pe64WithRandomOverlay(const TempDir& dir) {
    Bytes bytes = ReadBytes(KESTREL_PE64);
    // The standard fixes this generator's sequence, so with a constant seed the overlay holds the
    // same bytes on every run.
    std::mt19937 random(25);
    for (int i = 0; i < 65536; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(random()));
    }
    // The file lies in the caller's directory, so the caller must keep that TempDir alive while it
    // uses the path.
    return dir.Write("overlay.exe", bytes);
}

TEST(MapModel, ARealElf64LiesInLanesByKindAndInTheTable) {
    const MapModel model(Analyze("/usr/bin/ls"));
    ASSERT_TRUE(model.Loaded()) << model.Problem();
    // The same file mapped without the view's model gives an independent count: one table row for
    // each region.
    const formats::FileMap map = formats::MapFile("/usr/bin/ls");
    ASSERT_EQ(model.rows().size(), map.slices.at(0).regions.size());
    EXPECT_EQ(model.formatText(), "ELF64");
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(model.headline().rfind("The file reads as " + model.verdictText(), 0), 0u) << model.headline();

    // Every region in exactly one lane, of its kind, in file order.
    std::vector<int> seen(model.rows().size());
    ASSERT_EQ(model.groups().size(), 1u);
    for (const mapview::Lane& lane : model.groups()[0].lanes) {
        for (std::size_t i = 0; i < lane.regions.size(); ++i) {
            EXPECT_EQ(model.row(lane.regions[i]).kind, lane.kind);
            // Region ids serve as indexes here, which needs them to run from 0 to one less than
            // the number of rows.
            ++seen[lane.regions[i]];
            if (i > 0) {
                // Neighbours may start at the same offset, so equality is allowed.
                EXPECT_LE(model.row(lane.regions[i - 1]).offset, model.row(lane.regions[i]).offset);
            }
        }
    }
    // A count of 0 would be a region missing from the lanes, and 2 one that is drawn twice.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));

    // Sorted as numbers, largest first; filtered over every cell, reasons and architecture included.
    const std::vector<RegionId> bySize = model.TableRows("", Column::kSize, false);
    // An empty filter keeps every row; the last argument, false, asks for descending order.
    ASSERT_EQ(bySize.size(), model.rows().size());
    EXPECT_TRUE(std::is_sorted(bySize.begin(), bySize.end(), [&](RegionId a, RegionId b) {
        return model.row(a).size > model.row(b).size;
    }));
    EXPECT_EQ(model.TableRows("X86-64", Column::kOffset, true).size(), model.rows().size());
    const std::vector<RegionId> code = model.TableRows("code", Column::kOffset, true);
    // The filter must keep some rows and drop others, so one that ignored its text or matched
    // nothing would fail here.
    EXPECT_FALSE(code.empty());
    EXPECT_LT(code.size(), model.rows().size());
    const auto text = std::find_if(model.rows().begin(), model.rows().end(),
                                   [](const mapview::RegionRow& row) { return row.name == ".text"; });
    ASSERT_NE(text, model.rows().end());
    ASSERT_FALSE(text->reasons.empty());
    // The last reason is taken because a filter that looked only at the first would miss it when
    // there are several.
    const std::string lastReason = text->reasons.back();
    const std::vector<RegionId> byReason = model.TableRows(lastReason, Column::kName, true);
    EXPECT_NE(std::find(byReason.begin(), byReason.end(), text->id), byReason.end()) << lastReason;
    for (const RegionId id : byReason) {
        EXPECT_NE(model.CellText(id, Column::kReasons).find(lastReason), std::string::npos);
    }
}

// kestrel's dialog reads a PE32+ image's addresses in 32 bits; the map keeps all 64.
TEST(MapModel, APe32PlusImageKeepsItsSixtyFourBitAddresses) {
    const MapModel model(Analyze(KESTREL_PE64));
    ASSERT_TRUE(model.Loaded()) << model.Problem();
    EXPECT_EQ(model.formatText(), "PE32+");
    const std::optional<RegionId> text = FindRegion(model, RegionKind::kSection, ".text");
    ASSERT_TRUE(text);
    // This address needs 33 bits; cut to 32 it would read 0x40001000.
    EXPECT_EQ(model.CellText(*text, Column::kAddress), "0x140001000");
    EXPECT_NE(model.DescribeRegion(*text).find("address 0x140001000"), std::string::npos);
}

// The selection is set in turn from a finding, a region and a curve point, and after each the
// other two are checked to have followed.
TEST(MapModel, RegionsCurvePointsAndFindingsShareOneSelection) {
    const TempDir dir;
    MapModel model(Analyze(Pe64WithRandomOverlay(dir)));
    ASSERT_TRUE(model.Loaded()) << model.Problem();
    ASSERT_TRUE(model.curve());
    const std::optional<RegionId> overlay = FindRegion(model, RegionKind::kOverlay, "overlay");
    ASSERT_TRUE(overlay);
    const auto finding = std::find_if(model.findings().begin(), model.findings().end(),
                                      [&](const mapview::Finding& f) { return f.region == overlay; });
    ASSERT_NE(finding, model.findings().end());
    EXPECT_TRUE(finding->unexpected);
    EXPECT_EQ(finding, model.findings().begin()) << "unexpected findings come first";

    // True when the point's half-open range holds the region's first byte. For a region at 0x400,
    // a point over 0x200 to 0x600 passes, while one that ends at 0x400 does not.
    const auto overlaps = [&](std::size_t point, RegionId id) {
        const analysis::CurvePoint& p = model.curve()->points.at(point);
        return p.end > model.row(id).offset && p.start <= model.row(id).offset;
    };
    // Findings are selected by index, so the iterator is turned into its distance from the
    // beginning.
    model.SelectFinding(static_cast<std::size_t>(finding - model.findings().begin()));
    EXPECT_EQ(model.selectedRegion(), overlay);
    ASSERT_TRUE(model.selectedPoint());
    EXPECT_TRUE(overlaps(*model.selectedPoint(), *overlay));

    const std::optional<RegionId> text = FindRegion(model, RegionKind::kSection, ".text");
    ASSERT_TRUE(text);
    model.SelectRegion(text);
    // The finding belonged to the overlay, so it must not stay selected once .text is.
    EXPECT_FALSE(model.selectedFinding());
    ASSERT_TRUE(model.selectedPoint());
    EXPECT_TRUE(overlaps(*model.selectedPoint(), *text));

    // A point inside the overlay selects it: the smallest region that holds the point's start.
    const std::size_t last = model.curve()->points.size() - 1;
    model.SelectPoint(last);
    EXPECT_EQ(model.selectedRegion(), overlay);
    EXPECT_EQ(model.selectedPoint(), last);
    // Selecting by point also brings back the finding that selecting .text had cleared.
    EXPECT_EQ(model.selectedFinding(), static_cast<std::size_t>(finding - model.findings().begin()));
    model.MovePoint(-1);
    EXPECT_EQ(model.selectedPoint(), last - 1);
    // Points are indexed from 0, but the description gives their total, which is the last index
    // plus one.
    EXPECT_NE(model.DescribePoint(last).find("of " + std::to_string(last + 1)), std::string::npos);
}

TEST(MapModel, AFatMachOIsOneFoldableGroupPerSlice) {
    MapModel model(Analyze(KESTREL_FAT));
    ASSERT_TRUE(model.Loaded()) << model.Problem();
    ASSERT_TRUE(model.map().fat);
    ASSERT_EQ(model.map().slices.size(), 2u);
    ASSERT_EQ(model.groups().size(), 3u) << "the fat file's own regions, then each slice";
    for (std::size_t g = 1; g < 3; ++g) {
        // Group 0 holds the fat file's own regions, so group g shows slice g - 1.
        const formats::Slice& slice = model.map().slices[g - 1];
        EXPECT_NE(model.groups()[g].title.find(slice.machine), std::string::npos) << model.groups()[g].title;
        for (const mapview::Lane& lane : model.groups()[g].lanes) {
            for (const RegionId id : lane.regions) {
                EXPECT_EQ(model.row(id).architecture, slice.machine);
                // Rows carry offsets in the whole file, not within their slice, so none may lie
                // before the slice's start.
                EXPECT_GE(model.row(id).offset, slice.offset);
            }
        }
    }
    EXPECT_EQ(
        model.TableRows(model.map().slices[1].machine, Column::kOffset, true).size(),
        static_cast<std::size_t>(std::count_if(model.rows().begin(), model.rows().end(),
                                               [](const mapview::RegionRow& r) { return r.slice == 1; })));

    // Folded, a slice's lanes are passed over by the keyboard.
    model.SetExpanded(2, false);
    model.SelectRegion(model.groups()[1].lanes.back().regions.front());
    for (int i = 0; i < 20; ++i) {
        model.MoveAcrossLanes(1);
    }
    ASSERT_TRUE(model.selectedRegion());
    EXPECT_EQ(model.row(*model.selectedRegion()).slice, 0);
}

// An ELF32 program appended to a PE32+ image: the analysis maps it in its own right, and the view draws that
// map as a folded group of lanes at the embedded file's offsets, with its own verdicts.
TEST(MapModel, AnEmbeddedExecutableIsANestedMapThatUnfolds) {
    const TempDir dir;
    Bytes bytes = ReadBytes(KESTREL_PE64);
    // The size is taken before the ELF bytes are appended, which makes it the embedded file's
    // offset.
    const std::uint64_t at = bytes.size();
    const Bytes elf = ReadBytes(KESTREL_ELF32);
    bytes.insert(bytes.end(), elf.begin(), elf.end());
    MapModel model(Analyze(dir.Write("dropper.exe", bytes)));
    ASSERT_TRUE(model.Loaded()) << model.Problem();
    ASSERT_EQ(model.embedded().size(), 1u);
    EXPECT_EQ(model.embedded()[0].format, "ELF32");
    EXPECT_EQ(model.embedded()[0].offset, at);
    const mapview::Group& nested = model.groups().back();
    // This is an index into embedded(), so 0 names its first and only entry.
    EXPECT_EQ(nested.embedded, 0);
    EXPECT_FALSE(nested.expanded) << "embedded maps start folded";
    EXPECT_NE(nested.title.find("Embedded ELF32"), std::string::npos) << nested.title;

    // The outer map's embedded region has a lane of its own.
    const auto& lanes = model.groups().front().lanes;
    const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                   [](const mapview::Lane& l) { return l.kind == RegionKind::kEmbedded; });
    ASSERT_NE(lane, lanes.end());
    EXPECT_EQ(lane->regions, std::vector<RegionId>{model.embedded()[0].region});

    // Its .text, where the ELF32 file's own map puts it, moved to where the file lies.
    const formats::FileMap alone = formats::MapFile(KESTREL_ELF32);
    const auto own = std::find_if(alone.slices[0].regions.begin(), alone.slices[0].regions.end(),
                                  [](const formats::Region& r) { return r.name == ".text"; });
    ASSERT_NE(own, alone.slices[0].regions.end());
    std::optional<RegionId> text;
    // FindRegion compares only kind and name and could return the outer image's .text, so the rows
    // are searched for the one that belongs to embedded file 0.
    for (const mapview::RegionRow& row : model.rows()) {
        if (row.embedded == 0 && row.name == ".text") {
            text = row.id;
        }
    }
    ASSERT_TRUE(text);
    // If the image were 0x5000 bytes long and .text lay at 0x1000 in the ELF file, the row would
    // show 0x6000.
    EXPECT_EQ(model.row(*text).offset, at + own->offset);
    EXPECT_EQ(model.row(*text).size, own->size);
    EXPECT_TRUE(model.row(*text).verdict) << "judged by the nested analysis";
    EXPECT_NE(model.DescribeRegion(*text).find("inside the embedded ELF32"), std::string::npos);
    EXPECT_EQ(model.TableRows(".text", Column::kOffset, true).size(), 2u)
        << "the image's and the embedded one's";

    // Selecting a region of a folded group unfolds it.
    model.SelectRegion(text);
    EXPECT_TRUE(model.groups().back().expanded);
}

TEST(MapModel, AOneByteRegionStaysVisibleAtEveryScale) {
    constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
    // The byte sits exactly in the middle of the file, so it stays in view when zooming about the
    // centre.
    MapModel model(HandMade(kSize, {RawRegion("big", 0, kSize / 2), RawRegion("one", kSize / 2, 1)}));
    const RegionId one = 1;
    // At 800 pixels for 1 GiB, a pixel covers about 1.3 million bytes. The middle falls on pixel
    // 400, and the one-byte region is widened to a full pixel, ending at 401.
    const mapview::PixelSpan span = model.RegionPixels(one, 800);
    EXPECT_EQ(span.left, 400);
    EXPECT_EQ(span.right, 401);

    // Zoomed as far as it goes about the region: a few bytes across the width, the byte a wide box.
    model.Zoom(1e12, 0.5);
    EXPECT_GE(model.viewEnd() - model.viewBegin(), 8.0);
    const mapview::PixelSpan close = model.RegionPixels(one, 800);
    // At least 80 of 800 pixels for one byte means the view spans ten bytes or so at most;
    // together with the check above, that leaves 8 to 10.
    EXPECT_GE(close.right - close.left, 80);

    // Panning stops at the ends; revealing brings the region back.
    model.Pan(-1e12);
    EXPECT_EQ(model.viewBegin(), 0.0);
    // Pixels are not clipped to the width, so a region beyond the right edge gives 800 or more.
    EXPECT_GE(model.RegionPixels(one, 800).left, 800) << "out of view, to the right";
    model.Reveal(one);
    const mapview::PixelSpan revealed = model.RegionPixels(one, 800);
    EXPECT_GE(revealed.left, 0);
    EXPECT_LE(revealed.right, 800);
    model.Pan(1e12);
    // Exact comparison of doubles works here because 2 to the power 30 has an exact
    // representation.
    EXPECT_EQ(model.viewEnd(), static_cast<double>(kSize));
    model.ShowAll();
    EXPECT_EQ(model.viewBegin(), 0.0);
    EXPECT_EQ(model.viewEnd(), static_cast<double>(kSize));
}

TEST(MapModel, ArrowsMoveAlongAndAcrossLanes) {
    // Two lanes come of this: the header alone in the first, and sections a, b and c, with ids 1
    // to 3, in the second.
    MapModel model(
        HandMade(0x4000, {RawRegion("head", 0, 0x40, RegionKind::kHeader), RawRegion("a", 0x100, 0x100),
                          RawRegion("b", 0x200, 0x100), RawRegion("c", 0x3000, 0x100)}));
    // Nothing is selected yet, so the step picks a starting region instead of moving from one.
    model.MoveAlongLane(1);
    EXPECT_EQ(model.selectedRegion(), 0u) << "the first region of the first lane";
    // The header ends at 0x40, so section a at 0x100 is nearer than b at 0x200 or c at 0x3000.
    model.MoveAcrossLanes(1);
    EXPECT_EQ(model.selectedRegion(), 1u) << "the section nearest the header";
    // Three steps from a: to b, to c, and a last one that has nowhere to go and leaves c selected.
    model.MoveAlongLane(1);
    model.MoveAlongLane(1);
    model.MoveAlongLane(1);
    EXPECT_EQ(model.selectedRegion(), 3u) << "stops at the lane's end";
    // The header lane has a single region, so even from 0x3000 the move lands on it.
    model.MoveAcrossLanes(-1);
    EXPECT_EQ(model.selectedRegion(), 0u);
    model.MovePoint(1);
    EXPECT_FALSE(model.selectedPoint()) << "no curve, no points";
    // The offset is shown in hex and the size in decimal, 0x100 as 256. RawRegion sets no address,
    // so none is named, and the bytes were never read, so the entropy is zero.
    EXPECT_EQ(model.DescribeRegion(3), "section c, offset 0x3000, 256 bytes, entropy 0.000");
}

}  // namespace
}  // namespace kestrel::testing
