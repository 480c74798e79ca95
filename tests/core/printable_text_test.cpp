#include "core/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel {
namespace {

TEST(PrintableText, KeepsValidUtf8AndEscapesControlsBackslashesAndBrokenBytes) {
    struct Row {
        std::string bytes;
        std::string text;
    };
    const Row rows[] = {
        {"", ""},
        {"dir/file.exe", "dir/file.exe"},
        {"a\nb\r\t", "a\\x0Ab\\x0D\\x09"},
        {"\x1B[2J", "\\x1B[2J"},
        {std::string("\0\x7F", 2), "\\x00\\x7F"},
        {"\\x1B", "\\x5Cx1B"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA6", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA6"},
        {"\xC2\x9B"
         "1m",
         "\\x9B1m"},  // U+009B, the C1 control sequence introducer
        {"\x9B"
         "1m",
         "\\x9B1m"},                                   // the same byte alone, as a Latin-1 terminal reads it
        {"\xFF\xC0\x80", "\\xFF\\xC0\\x80"},           // never UTF-8; an overlong NUL
        {"\xE2\x82", "\\xE2\\x82"},                    // cut short
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PrintableText(row.bytes), row.text) << row.text;
    }
}

// Paths that are not UTF-8 go into records spelled losslessly: every byte comes back, and the spelling is
// printable ASCII.
TEST(PrintableText, EscapedBytesSpellAnyBytesLosslessly) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte) {
        every.push_back(static_cast<char>(byte));
    }
    for (const std::string& bytes :
         {every, std::string("x\xFF"), std::string("x\xFE"), std::string("a\\x41\xC2\x9B"), std::string()}) {
        const std::string text = EscapedBytes(bytes);
        EXPECT_EQ(BytesFromEscaped(text), bytes) << text;
        for (const char c : text) {
            EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << text;
        }
    }
    EXPECT_EQ(EscapedBytes("x\xFF\\"), "x\\xFF\\x5C");
    EXPECT_NE(EscapedBytes("x\xFF"), EscapedBytes("x\xFE"));
    EXPECT_TRUE(IsUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(IsUtf8("caf\xE9"));
    EXPECT_FALSE(IsUtf8("\xC3"));
}

}  // namespace
}  // namespace kestrel
