// "Open in Entropy Calculator": which reader kestrel is started with, what Address and Length show, and when
// the dialog cannot take the region.

#include "mapview/hand_off.h"

#include <gtest/gtest.h>

#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/mapview/map_view_fixtures.h"

namespace kestrel::testing {
namespace {

using formats::RegionKind;
using mapview::HandOff;
using mapview::MapModel;
using mapview::PlanHandOff;

// Each row opens a real file, finds one region by kind and name, and checks every part of the plan
// against the model's row for that region.
TEST(HandOff, TheCalculatorsOwnReaderForPe32AndElf32AndFileOffsetsOtherwise) {
    struct Row {
        const char* file;
        RegionKind kind;
        const char* name;
        const char* mode;
    };
    const Row rows[] = {
        {KESTREL_PE32, RegionKind::kSection, ".text", "-p"},
        {KESTREL_PE32, RegionKind::kSection, ".rdata", "-p"},
        {KESTREL_ELF32, RegionKind::kSection, ".text", "-e"},
        // No address of its own: the file's offsets.
        {KESTREL_PE32, RegionKind::kHeader, "DOS header", "-b"},
        // Addresses past 32 bits (0x140001000...), and formats kestrel does not read.
        {KESTREL_PE64, RegionKind::kSection, ".text", "-b"},
        {"/usr/bin/ls", RegionKind::kSection, ".text", "-b"},
        {KESTREL_FAT, RegionKind::kSection, "__TEXT,__text", "-b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.name);
        const MapModel model(Analyze(row.file));
        const std::optional<mapview::RegionId> id = FindRegion(model, row.kind, row.name);
        ASSERT_TRUE(id);
        const mapview::RegionRow& region = model.row(*id);
        const HandOff plan = PlanHandOff(model, *id);
        ASSERT_TRUE(plan.possible) << plan.reason;
        // By convention "--" ends the options, so a path that begins with a dash is still read as
        // a file name.
        EXPECT_EQ(plan.arguments, (std::vector<std::string>{row.mode, "--", row.file}));
        EXPECT_EQ(plan.length, region.size);
        char prefill[24];
        // Two numbers of eight hex digits and a comma make 17 characters, which fit the buffer
        // with their terminator.
        std::snprintf(prefill, sizeof prefill, "%08X,%08X", plan.address, plan.length);
        EXPECT_EQ(plan.prefill, prefill);
        // A file offset needs no reader to translate it, so the round trip below is left to the
        // other two modes.
        if (std::string(row.mode) == "-b") {
            EXPECT_EQ(plan.address, region.offset);
            continue;
        }
        // The reader's address for the region, which that reader translates back to the region's offset.
        EXPECT_EQ(plan.address, region.address.value());
        if (std::string(row.mode) == "-p") {
            PeEntropyFile reader(row.file);
            EXPECT_EQ(reader.AddressToOffset(plan.address), static_cast<std::int64_t>(region.offset));
        } else {
            ElfEntropyFile reader(row.file);
            EXPECT_EQ(reader.AddressToOffset(plan.address), static_cast<std::int64_t>(region.offset));
        }
    }
}

// Where the reader's address does not lead back to the region's bytes, for all of its length, the file
// offsets are used.
TEST(HandOff, AnAddressThatDoesNotMapBackFallsBackToFileOffsets) {
    mapview::AnalyzedFile file = HandMade(0x10000, {});
    // One mapped range: address 0x401000, 0x100 bytes long, at file offset 0x400.
    file.reader = mapview::ReaderAddresses{"-p", {{0x401000, 0x100, 0x400}}};
    // The regions made here share one address, so only offset and size can decide which reader is
    // chosen.
    const auto at = [](std::uint64_t offset, std::uint64_t size) {
        formats::Region region = RawRegion("s", offset, size);
        region.address = 0x401000;
        return region;
    };
    // HandMade always adds one slice, so slices[0] exists. The ids used below are the positions in
    // this list.
    file.analysis.map.slices[0].regions = {at(0x400, 0x100), at(0x800, 0x100), at(0x400, 0x200)};
    const MapModel model(file);
    // 0x401000 maps to 0x400, this region's own offset, and its 0x100 bytes just fill the mapped
    // range.
    EXPECT_EQ(PlanHandOff(model, 0).arguments.front(), "-p");
    EXPECT_EQ(PlanHandOff(model, 0).address, 0x401000u);
    // The address leads to 0x400 but the region lies at 0x800, so the plan falls back to that
    // offset.
    EXPECT_EQ(PlanHandOff(model, 1).arguments.front(), "-b") << "the address leads elsewhere";
    EXPECT_EQ(PlanHandOff(model, 1).address, 0x800u);
    // The start maps back correctly, but 0x200 bytes run past the 0x100 that are mapped.
    EXPECT_EQ(PlanHandOff(model, 2).arguments.front(), "-b") << "longer than the bytes the address maps";
}

TEST(HandOff, RegionsTheDialogCannotTakeSayWhy) {
    constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
    // The file ends 0x10000 bytes past 4 GiB, so the last two regions lie inside it and are
    // refused for their position alone. "across 4 GiB" starts at 0xFFFFFFFF, which fits 32 bits,
    // but its second byte does not.
    const MapModel model(HandMade(
        k4GiB + 0x10000, {RawRegion("one", 0x10, 1), RawRegion("empty", 0x10, 0), RawRegion("two", 0x10, 2),
                          RawRegion("longest", 0, 0x31FFFFF), RawRegion("too long", 0, 0x3200000),
                          RawRegion("past 4 GiB", k4GiB, 0x100), RawRegion("across 4 GiB", k4GiB - 1, 2)}));
    struct Row {
        mapview::RegionId id;
        bool possible;
        const char* words;
    };
    // Both size limits are tested from either side: 1 and 2 bytes, then 0x31FFFFF and 0x3200000,
    // which is 52428800.
    const Row rows[] = {{0, false, "2 to 0x31FFFFF bytes; this section has 1."},
                        {1, false, "has 0."},
                        {2, true, ""},
                        {3, true, ""},
                        {4, false, "has 52428800."},
                        {5, false, "first 4 GiB"},
                        {6, false, "first 4 GiB"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(model.row(row.id).name);
        const HandOff plan = PlanHandOff(model, row.id);
        EXPECT_EQ(plan.possible, row.possible);
        // An empty string is found in any text, so for the accepted rows this line checks nothing.
        EXPECT_NE(plan.reason.find(row.words), std::string::npos) << plan.reason;
        EXPECT_EQ(plan.arguments.empty(), !row.possible);
    }
}

}  // namespace
}  // namespace kestrel::testing
