/*
 * Checks the kernel calls that the host answers in place of the real one: byte reads, segment
 * lookup, segment names and the callui dispatcher. Each test first sets up the database or the
 * selection through the fixture and the host functions, then asks through the plug-in's interface
 * and compares. Byte reads go through one helper, which checks the success flag and returns the
 * buffer for the test to compare.
 */
#include <gtest/gtest.h>

#include <vector>

#include "plugin/host/host_kernel.h"
#include "tests/plugin/host_fixture.h"

namespace kestrel {
namespace {

class StandInKernelTest : public testing::HostDatabaseTest {
  protected:
    // Reads count bytes into a buffer prefilled with 0xEE, so that bytes the host did not write show.
    static std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t count, bool expectComplete) {
        std::vector<std::uint8_t> buffer(count, 0xEE);
        // The buffer is returned after a failed read too, since the tests compare what a partial
        // read wrote.
        EXPECT_EQ(get_many_bytes(address, buffer.data(), count), expectComplete);
        return buffer;
    }
};

TEST_F(StandInKernelTest, ReadsWriteOnlyWhatTheDatabaseHolds) {
    AddSegment(0x100, 0x108, "a", {1, 2, 3, 4});  // bytes 0x104 to 0x107 unreadable
    AddSegment(0x108, 0x110, "b", {5, 6, 7, 8, 9, 10, 11, 12});
    host::AddUnreadableRange(0x10A, 0x10C);
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(Read(0x100, 4, true), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Read(0x102, 4, false), (Bytes{3, 4, 0xEE, 0xEE}));
    // A gap does not end the read: 0x107 has no byte, 0x108 and 0x109 give 5 and 6, 0x10A and
    // 0x10B are unreadable, and 0x10C gives 9. The end of an unreadable range is exclusive.
    EXPECT_EQ(Read(0x107, 6, false), (Bytes{0xEE, 5, 6, 0xEE, 0xEE, 9}));
    EXPECT_EQ(Read(0x10C, 4, true), (Bytes{9, 10, 11, 12}));
    EXPECT_EQ(Read(0x10E, 4, false), (Bytes{11, 12, 0xEE, 0xEE}));
    EXPECT_EQ(Read(0x5000, 2, false), (Bytes{0xEE, 0xEE}));
    // Reading nothing succeeds, even at an address outside every segment and without a buffer.
    EXPECT_TRUE(get_many_bytes(0x5000, nullptr, 0));
}

TEST_F(StandInKernelTest, SegmentsMayWrapTheAddressSpace) {
    // The end lies below the start. Unsigned 32-bit subtraction still gives the length: 0x2 -
    // 0xFFFFFFFE = 4. The bytes 2 and 3 sit at 0xFFFFFFFF and 0x0.
    AddSegment(0xFFFFFFFE, 0x2, "wrap", {1, 2, 3, 4});
    segment_t* segment = areacb_t_getn_area(&segs, 0);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->endEA - segment->startEA, 4u);
    EXPECT_EQ(Read(0xFFFFFFFF, 2, true), (std::vector<std::uint8_t>{2, 3}));
}

TEST_F(StandInKernelTest, DispatcherReportsSelectionAndRecordsJumps) {
    // These starting values show whether a call without a selection leaves its outputs alone.
    std::uint32_t start = 1, end = 2;
    EXPECT_EQ(callui(ui_readsel, &start, &end) & 0xFF, 0);
    EXPECT_EQ(start, 1u);
    host::SetSelection(0x400, 0x600);
    EXPECT_NE(callui(ui_readsel, &start, &end) & 0xFF, 0);
    EXPECT_EQ(start, 0x400u);
    EXPECT_EQ(end, 0x600u);

    std::vector<std::uint32_t> observed;
    host::SetJumpObserver([&](std::uint32_t address) { observed.push_back(address); });
    callui(ui_jumpto, std::uint32_t{0x401000}, -1);
    callui(ui_jumpto, BADADDR, -1);
    // BADADDR is recorded like any other target, and the requests keep their order.
    EXPECT_EQ(host::JumpRequests(), (std::vector<std::uint32_t>{0x401000, BADADDR}));
    EXPECT_EQ(observed, host::JumpRequests());
}

TEST_F(StandInKernelTest, NamesAreCutToTheBuffer) {
    AddSegment(0, 1, ".text", {0});
    // Filled without a terminator, so the comparison below holds only if the call writes one:
    // three characters of the name and the zero.
    char name[4] = {'x', 'x', 'x', 'x'};
    get_segm_name(areacb_t_getn_area(&segs, 0), name, sizeof name);
    EXPECT_STREQ(name, ".te");
}

}  // namespace
}  // namespace kestrel
