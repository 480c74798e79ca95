/*
 * Runs ParsePrefill over a table of well-formed and malformed texts, and sends each accepted block
 * through FormatPrefill and back to see that its address survives.
 */
#include "app/prefill_variable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrel {
namespace {

TEST(ParsePrefill, TakesTwoHexadecimalNumbersOfThirtyTwoBits) {
    struct Row {
        const char* value;
        // Both are nullopt when the text must be refused; the loop tells the two cases apart by
        // address alone.
        std::optional<std::uint32_t> address, length;
    };
    const Row rows[] = {
        {"00401000,00000200", 0x401000, 0x200},
        {"0x140001000,10", std::nullopt, std::nullopt},  // nine digits: past 32 bits
        {"0XFFFFFFFF,0x31fffff", 0xFFFFFFFF, 0x31FFFFF},
        {"0,0", 0, 0},
        {"401000", std::nullopt, std::nullopt},
        {"401000,", std::nullopt, std::nullopt},
        {",200", std::nullopt, std::nullopt},
        {"401000,200,1", std::nullopt, std::nullopt},
        {"-1,200", std::nullopt, std::nullopt},
        {"+1,200", std::nullopt, std::nullopt},
        {"401000, 200", std::nullopt, std::nullopt},
        {"0x,200", std::nullopt, std::nullopt},
        {"401000:200", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const std::optional<PrefillBlock> block = ParsePrefill(row.value);
        // An assertion rather than an expectation, because the lines below dereference row.address
        // and row.length, which a refused row leaves empty.
        ASSERT_EQ(block.has_value(), row.address.has_value());
        if (block) {
            EXPECT_EQ(block->address, *row.address);
            EXPECT_EQ(block->length, *row.length);
            EXPECT_EQ(ParsePrefill(FormatPrefill(*block))->address, block->address);
        }
    }
    // Each number is padded to eight digits without a prefix, so 0x200 becomes 00000200.
    EXPECT_EQ(FormatPrefill({0x401000, 0x200}), "00401000,00000200");
}

}  // namespace
}  // namespace kestrel
