/*
 * Checks how three parsers turn argument text into an optional number, with nullopt for text they
 * refuse. The hexadecimal and threshold tests walk tables of text and expected result, while the
 * thread count test calls its parser directly. A number followed by a stray letter or space is
 * refused, not cut short.
 */
#include "cli/number_arguments.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {
namespace {

TEST(ParseHexArgument, AcceptsDigitsWithOptionalPrefixUpTo32Bits) {
    struct Row {
        std::string text;
        std::optional<std::uint32_t> value;
    };
    // The limit is on the value, not the length: FFFFFFFF is the largest accepted, and 100000000
    // would need a 33rd bit.
    const Row rows[] = {
        {"1000", 0x1000},
        {"0x1000", 0x1000},
        {"0X1000", 0x1000},
        {"abcDEF", 0xABCDEF},
        {"0", 0},
        {"0x0", 0},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"0xC0000000", 0xC0000000},
        {"0000000000001", 1},  // leading zeros do not count towards the 32 bits
        {"100000000", std::nullopt},
        {"0x1FFFFFFFF", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"x10", std::nullopt},
        {"0x0x1", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12g", std::nullopt},
        {"1h", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseHexArgument(row.text), row.value) << '"' << row.text << '"';
    }
}

TEST(ParseThresholdArgument, AcceptsFiniteDecimalsOfAnySign) {
    struct Row {
        std::string text;
        std::optional<double> value;
    };
    // The two ends of the range differ: 1e-400 is rounded to zero, but 1e400 has no finite double
    // and is refused. strtod itself would take leading blanks, inf, nan and hexadecimal, so those
    // rows pin down a narrower syntax.
    const Row rows[] = {
        {"7.5", 7.5},
        {"0", 0.0},
        {"-1.5", -1.5},
        {"+2", 2.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"5.", 5.0},
        {"1e-3", 1e-3},
        {"7.9999999999999991", 7.9999999999999991},
        // Too small for a double: the nearest one, as strtod gives it.
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"4e-324", 4.9406564584124654e-324},
        {"2.5e-310", 2.5e-310},
        {"", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"7,5", std::nullopt},  // the C locale's decimal point only
        {"1.5x", std::nullopt},
        {" 1.5", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"0x1p3", std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<double> value = ParseThresholdArgument(row.text);
        ASSERT_EQ(value.has_value(), row.value.has_value()) << '"' << row.text << '"';
        if (value) {
            // Comparing bits tells -0.0 from 0.0, which == treats as equal, so the sign of -1e-400
            // is checked too.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(*row.value))
                << '"' << row.text << '"';
        }
    }
}

TEST(ParseThreadCountArgument, AcceptsDecimalCountsInRange) {
    EXPECT_EQ(ParseThreadCountArgument("0"), 0u);
    EXPECT_EQ(ParseThreadCountArgument("8"), 8u);
    EXPECT_EQ(ParseThreadCountArgument("1024"), kMaxThreadCount);
    // 1025 is the first count past the maximum. The twenty nines exceed even 64 bits, so they must
    // be refused rather than wrap round to a small count.
    for (const char* bad : {"", "1025", "-1", "0x10", "4 ", "99999999999999999999"}) {
        EXPECT_EQ(ParseThreadCountArgument(bad), std::nullopt) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace kestrel
