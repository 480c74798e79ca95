/*
 * Checks how field texts become numbers and numbers become text, through ParseHexText,
 * ParseDecimalText and FormatC. Two tables drive the parsers through accepted, cut-off and empty
 * input, and a separate test repeats a read and a write under a German process locale, restoring
 * the old one before it checks the results.
 */
#include "ui/field_reading.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "tests/ui/german_locale.h"
#include "ui/text_format.h"

namespace kestrel {
namespace {

struct HexCase {
    const wchar_t* text;
    std::uint32_t value;
};

class ParseHexTextTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexTextTest, ReadsAsStrtoulInBase16For32Bits) {
    EXPECT_EQ(ParseHexText(GetParam().text), GetParam().value)
        << ::testing::PrintToString(std::wstring(GetParam().text));
}

// Worked values: "-10" is 0x10 negated modulo 2^32, 0x100000000 - 0x10 = 0xFFFFFFF0, while
// "-100000000" overflows before the sign counts and stays at 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHexTextTest,
    ::testing::Values(HexCase{L"", 0}, HexCase{L"1000", 0x1000}, HexCase{L"0x1000", 0x1000},
                      HexCase{L"0X1000", 0x1000}, HexCase{L"c0000000", 0xC0000000},
                      HexCase{L"FFFFFFFF", 0xFFFFFFFF},
                      // Beyond 32 bits saturates, whatever the sign.
                      HexCase{L"100000000", 0xFFFFFFFF}, HexCase{L"-100000000", 0xFFFFFFFF},
                      HexCase{L"123456789ABCDEF0123", 0xFFFFFFFF},
                      // A minus negates in 32 bits.
                      HexCase{L"-10", 0xFFFFFFF0}, HexCase{L"-FFFFFFFF", 1}, HexCase{L"-0", 0},
                      HexCase{L"+1F", 0x1F},
                      // Leading white space is skipped; reading stops at the first non-digit.
                      HexCase{L" \t\n\v\f\r2A", 0x2A}, HexCase{L"12G4", 0x12}, HexCase{L"12 34", 0x12},
                      HexCase{L"0000000000001000", 0x1000},
                      // No digits at all reads 0: a prefix without digits is the digit 0 followed by 'x'.
                      HexCase{L"xyz", 0}, HexCase{L"-", 0}, HexCase{L"0x", 0}, HexCase{L"0xG", 0},
                      HexCase{L" + 5", 0}, HexCase{L"--5", 0}));

TEST(ParseHexTextTest, StopsAtAnEmbeddedTerminator) {
    // The length 5 keeps the terminator and the digits behind it inside the string. The literal is
    // split because "\034" in one piece would be read as a single octal escape.
    EXPECT_EQ(ParseHexText(std::wstring(L"12\0"
                                        L"34",
                                        5)),
              0x12u);
}

struct DecimalCase {
    const wchar_t* text;
    double value;
};

class ParseDecimalTextTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimalTextTest, ReadsAsStrtod) {
    EXPECT_EQ(ParseDecimalText(GetParam().text), GetParam().value);
}

// "7,5" stops at the comma and gives 7, and "0x1P3" is a hexadecimal float, 1 * 2^3 = 8.
INSTANTIATE_TEST_SUITE_P(Cases, ParseDecimalTextTest,
                         ::testing::Values(DecimalCase{L"", 0.0}, DecimalCase{L"7.5", 7.5},
                                           DecimalCase{L"  7.999812", 7.999812}, DecimalCase{L"-2", -2.0},
                                           DecimalCase{L"1E1", 10.0}, DecimalCase{L"7,5", 7.0},
                                           DecimalCase{L".5", 0.5}, DecimalCase{L"abc", 0.0},
                                           DecimalCase{L"0x1P3", 8.0}, DecimalCase{L"6.5junk", 6.5}));

// Qt sets the process locale from the environment; a German desktop must still read and write a '.'.
TEST(CLocaleTest, ReadingAndFormattingIgnoreTheProcessLocale) {
    if (!testing::PrepareGermanLocale()) {
        GTEST_SKIP() << "the de_DE locale cannot be built here";
    }
    // Copied into a string, as later setlocale calls may overwrite the buffer behind the returned
    // pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, testing::kGermanLocale), nullptr);
    const double value = ParseDecimalText(L"7.5");
    const std::wstring text = FormatC(32, L"%f", 7.999812);
    const std::wstring german = [] {
        wchar_t buffer[32];
        std::swprintf(buffer, 32, L"%f", 7.5);
        return std::wstring(buffer);
    }();
    // Restored before the checks, so a failing one cannot leave the German locale to later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(german, L"7,500000") << "the locale did not take effect, so the test proves nothing";
    EXPECT_EQ(value, 7.5);
    EXPECT_EQ(text, L"7.999812");
}

// The size counts the terminator: 9 leaves room for 8 characters, so "C0000000-00000001" is cut to
// "C0000000", and 128 keeps 127 of the 300 letters.
TEST(FormatCTest, CutsToTheBuffer) {
    EXPECT_EQ(FormatC(128, L"Loaded as %ls file", L"ELF"), L"Loaded as ELF file");
    EXPECT_EQ(FormatC(9, L"%08X-%08X", 0xC0000000u, 1u), L"C0000000");
    EXPECT_EQ(FormatC(128, L"%ls", std::wstring(300, L'a').c_str()).size(), 127u);
    EXPECT_EQ(FormatC(32, L"0x%08X, %f", 0x1088u, 8.0), L"0x00001088, 8.000000");
}

}  // namespace
}  // namespace kestrel
