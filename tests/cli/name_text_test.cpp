#include "frontend/name_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel {
namespace {

TEST(NameText, EscapesControlCharactersAndC1InTextOnly) {
    struct Row {
        std::wstring name;
        std::string text;
        std::string utf8;
    };
    const Row rows[] = {
        {L".text", ".text", ".text"},
        {L"", "", ""},
        {L"a\tb", "a\\x09b", "a\tb"},
        {std::wstring(L"\0x", 2), "\\x00x", std::string("\0x", 2)},
        {L"\x1B[2J", "\\x1B[2J", "\x1B[2J"},
        {L"\x7F\x80\x9F", "\\x7F\\x80\\x9F", "\x7F\xC2\x80\xC2\x9F"},
        // From 0xA0 on a byte is the Latin-1 character of the same code, written as UTF-8.
        {L"\xA0\xE9\xFF", "\xC2\xA0\xC3\xA9\xC3\xBF", "\xC2\xA0\xC3\xA9\xC3\xBF"},
        // The backslash too, so that a name spelled \x1B cannot pass for an escaped byte.
        {L" ~\\x1B", " ~\\x5Cx1B", " ~\\x1B"},
        {L"\x20AC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NameForText(row.name), row.text);
        EXPECT_EQ(NameAsUtf8(row.name), row.utf8);
    }
}

}  // namespace
}  // namespace kestrel
