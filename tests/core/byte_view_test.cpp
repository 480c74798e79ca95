/*
 * Pins what ByteView does at and beyond its end. A read or slice that does not fit whole is
 * refused with an empty result, while the clipping calls shorten the range to what is there, down
 * to nothing.
 */
#include "core/byte_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

TEST(ByteView, ReadsInsideAndRefusesOutside) {
    const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05};
    const ByteView view(bytes.data(), bytes.size());
    // Little-endian is the default: bytes 01 02 read as 0x0201.
    EXPECT_EQ(view.U16(0), 0x0201);
    EXPECT_EQ(view.U16(0, Endian::kBig), 0x0102);
    EXPECT_EQ(view.U32(1), 0x05040302u);
    EXPECT_EQ(view.U32(1, Endian::kBig), 0x02030405u);
    // Four bytes from offset 2 would need index 5, one past the last.
    EXPECT_FALSE(view.U32(2));
    EXPECT_FALSE(view.U8(5));
    // Offset plus 4 wraps to 3 in 64 bits, so a check that adds before comparing would accept it.
    EXPECT_FALSE(view.U32(0xFFFFFFFFFFFFFFFFull));
    EXPECT_FALSE(view.U16(0xFFFFFFFCull));
}

TEST(ByteView, RangesUseSubtractionForm) {
    const std::vector<std::uint8_t> bytes(0x300);
    const ByteView view(bytes.data(), bytes.size());
    EXPECT_TRUE(view.Contains(0x300, 0));  // empty range at the end
    EXPECT_FALSE(view.Contains(0x301, 0));
    EXPECT_FALSE(view.Contains(0xFFFFFF00u, 0x200));  // would wrap in 32 bits
    // 0x100 + 0x201 is 0x301, one byte too many.
    EXPECT_FALSE(view.Slice(0x100, 0x201));
    EXPECT_EQ(view.Clip(0x100, 0xFFFF0200u).size(), 0x200u);
    EXPECT_EQ(view.Clip(0x300, 5).size(), 0u);
    EXPECT_EQ(view.Clip(0xFFFFFFFFFFFFFFFFull, 5).size(), 0u);
    EXPECT_EQ(view.From(0x2FF).size(), 1u);
}

TEST(ByteView, CStringStopsAtZeroOrEnd) {
    const std::vector<std::uint8_t> bytes = {'a', 'b', 0, 'c', 'd'};
    const ByteView view(bytes.data(), bytes.size());
    EXPECT_EQ(view.CString(0).size(), 2u);
    // No zero follows "cd", so the end of the view ends the string.
    EXPECT_EQ(view.CString(3).size(), 2u);
    // The second argument caps the length before the zero is reached.
    EXPECT_EQ(view.CString(0, 1).size(), 1u);
    EXPECT_EQ(view.CString(9).size(), 0u);
}

}  // namespace
}  // namespace kestrel
