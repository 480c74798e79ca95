/*
 * Runs the main dialog on the in-memory platform from opening to destruction and checks what a
 * user would see. Tests prepare the source or hooks, open the dialog, act on its controls through
 * the platform and compare edit texts, trackbar states, error boxes and the calls logged by the
 * source. The parameterised suites cover typing into the edits, the length check of a calculation
 * and the choice of a section. Sections and hooks take effect while the dialog opens, so they must
 * be set before Open.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/ui/dialog_fixture.h"
#include "ui/section_list.h"

namespace kestrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::wstring> Row(MemoryPlatform& platform, WindowHandle list, int item) {
    return platform.Rows(list).at(static_cast<std::size_t>(item));
}

TEST_F(DialogTest, OpensWithTheSectionsAndTheDefaults) {
    // The second section is empty and lies above 0x7FFFFFFF, so it shows that such a section is
    // still listed and that its address prints unsigned.
    source.sections = {{L".text", 0x401000, 0x2000, 6.25}, {L".data", 0xC0000000, 0, 0.0}};
    Open();
    const WindowHandle list = Item(kSectionList);
    EXPECT_THAT(platform.ColumnTitles(list), ElementsAre(L"#", L"Name", L"Address", L"Length", L"Entropy"));
    EXPECT_THAT(platform.ColumnWidths(list), ElementsAre(30, 100, 70, 70, 145));
    EXPECT_THAT(Row(platform, list, 0), ElementsAre(L"1", L".text", L"00401000", L"00002000", L"6.250000"));
    EXPECT_THAT(Row(platform, list, 1), ElementsAre(L"2", L".data", L"C0000000", L"00000000", L"0.000000"));
    EXPECT_EQ(Text(kStatusText), L"Loaded as PE file");
    EXPECT_EQ(Text(kStepEdit), L"1");
    EXPECT_EQ(Text(kChunkEdit), L"00000010");
    EXPECT_EQ(Text(kAddressEdit), L"");
    EXPECT_EQ(Text(kMaxEntropyEdit), L"");
    EXPECT_EQ(Text(kResultEdit), L"");
    EXPECT_EQ(Trackbar(kChunkTrackbar).minimum, 16);
    EXPECT_EQ(Trackbar(kChunkTrackbar).maximum, 4096);
    EXPECT_EQ(Trackbar(kChunkTrackbar).position, 16);
    // The address and length trackbars keep the platform's default range until a section is chosen.
    EXPECT_EQ(Trackbar(kAddressTrackbar).maximum, 100);

    std::vector<std::wstring> tips;
    for (const WindowHandle tip : platform.Tooltips()) {
        for (const auto& [tool, text] : platform.TooltipOf(tip)->tools) {
            EXPECT_EQ(platform.GetParent(tool), dialog);
            tips.push_back(text);
        }
    }
    EXPECT_THAT(tips, ElementsAre(L"Start address in hex", L"Length of block in hex",
                                  L"Step size in hex, gap between prev and next block",
                                  L"Chunk size in hex, length of block for entropy calculation"));
    EXPECT_NE((*platform.IconsOf(dialog)).at(1), 0u);
    EXPECT_NE((*platform.IconsOf(dialog)).at(0), 0u);
}

TEST_F(DialogTest, ASourceWithoutSectionsLeavesTheListEmpty) {
    FakeEntropyFile elf(L"ELF");
    // Replaces the fixture's source; this has to happen before Open, which reads the type name and
    // sections.
    g_entropyFile = &elf;
    Open();
    EXPECT_THAT(platform.Rows(Item(kSectionList)), IsEmpty());
    EXPECT_EQ(Text(kStatusText), L"Loaded as ELF file");
}

// Opens twice on one source: the numbering must restart with the dialog rather than run on from
// the one before.
TEST_F(DialogTest, RowNumbersStartAtOneInEveryDialog) {
    source.sections = {{L"a", 0, 1, 0.0}};
    Open();
    platform.DestroyWindow(dialog);
    Open();
    EXPECT_EQ(Row(platform, Item(kSectionList), 0)[0], L"1");
}

TEST_F(DialogTest, DeliverableHooksRunBeforeTheStatusLineAndCanLeaveOutTheIcons) {
    DeliverableHooks hooks;
    hooks.setsIcons = false;
    // Calculating here shows that the edits and the source already work when the hook runs. The
    // status text written last is a marker that the loaded line must overwrite.
    hooks.afterSectionList = [](DialogHandle opened) {
        SetDlgItemText(opened, kAddressEdit, L"00000400");
        SetDlgItemText(opened, kLengthEdit, L"00000200");
        OnCalculate(opened);
        SetStatusText(opened, L"written by the hook");
    };
    SetDeliverableHooks(hooks);
    Open();
    EXPECT_TRUE((*platform.IconsOf(dialog)).empty());
    ASSERT_EQ(source.calculations.size(), 1u);
    EXPECT_EQ(source.calculations[0], (FakeEntropyFile::Block{0x400, 0x200, 0, 0}));
    EXPECT_EQ(Text(kResultEdit), L"7.999812");
    // No section was chosen, so the range still ends at its default 100, and 0x400 = 1024 is
    // clamped to it.
    EXPECT_EQ(Trackbar(kAddressTrackbar).position, 100) << "the edit's change moves its trackbar, clamped";
    EXPECT_EQ(Text(kStatusText), L"Loaded as PE file");
}

// The program sets the text in before, then the selection is made and typed is entered over it;
// equal selection bounds place just the caret.
struct TypingCase {
    const char* name;
    int id;
    const wchar_t* before;
    int selectionStart;
    int selectionEnd;
    const wchar_t* typed;
    const wchar_t* after;
};

class HexFilterTest : public DialogTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(HexFilterTest, FiltersTypedCharacters) {
    const TypingCase& c = GetParam();
    Open();
    SetText(c.id, c.before);
    platform.Select(Item(c.id), c.selectionStart, c.selectionEnd);
    platform.Type(Item(c.id), c.typed);
    EXPECT_EQ(Text(c.id), c.after);
}

// Typed strings given by character code and closed by 0. 0x08 is the backspace control character,
// which the filter must let through even in a full edit.
constexpr wchar_t kBackspace[] = {0x08, 0};
constexpr wchar_t kLatin1[] = {0xE9, 0};
constexpr wchar_t kBeyondLatin1[] = {0x4E2D, 0};

// Eight digits is the limit for typing, but a selection makes room: with "12" of "12345678"
// selected, 9 replaces both and leaves seven digits. Address and length turn letters to upper
// case; chunk and step keep them as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexFilterTest,
    ::testing::Values(
        TypingCase{"DigitsAndLetters", kChunkEdit, L"", 0, 0, L"09afAF", L"09afAF"},
        TypingCase{"UpperCaseInAddress", kAddressEdit, L"", 0, 0, L"c0de", L"C0DE"},
        TypingCase{"UpperCaseInLength", kLengthEdit, L"", 0, 0, L"ab", L"AB"},
        TypingCase{"StepKeepsCase", kStepEdit, L"", 0, 0, L"ab", L"ab"},
        TypingCase{"NonHexSwallowed", kAddressEdit, L"12", 2, 2, L"xg -.~", L"12"},
        TypingCase{"NinthDigitSwallowed", kAddressEdit, L"12345678", 8, 8, L"9", L"12345678"},
        TypingCase{"NinthDigitReplacesSelection", kAddressEdit, L"12345678", 0, 2, L"9", L"9345678"},
        TypingCase{"BackspaceWorksWhenFull", kLengthEdit, L"12345678", 8, 8, kBackspace, L"1234567"},
        TypingCase{"AboveAsciiReachesTheEdit", kChunkEdit, L"", 0, 0, kLatin1, kLatin1},
        TypingCase{"BeyondLatin1ReachesTheEdit", kChunkEdit, L"", 0, 0, kBeyondLatin1, kBeyondLatin1},
        // The filter does not apply to the other edits.
        TypingCase{"MaxEntropyUnfiltered", kMaxEntropyEdit, L"", 0, 0, L"7.5", L"7.5"}),
    CaseName());

TEST_F(DialogTest, PastedTextIsNotFiltered) {
    Open();
    platform.Paste(Item(kAddressEdit), L"0x1000");
    EXPECT_EQ(Text(kAddressEdit), L"0x1000");
    EXPECT_EQ(ReadHexField(dialog, kAddressEdit), 0x1000u);
    // The caret goes behind the eight default digits; pasting nine more gives 17, so the limit
    // holds for typing and is not a limit of the edit itself.
    platform.Select(Item(kChunkEdit), 8, 8);
    platform.Paste(Item(kChunkEdit), L"123456789");
    EXPECT_EQ(Text(kChunkEdit), L"00000010123456789");
}

TEST_F(DialogTest, TheResultFieldTakesNoKeys) {
    Open();
    SetText(kResultEdit, L"7.5");
    platform.Type(Item(kResultEdit), L"12");
    platform.Type(Item(kResultEdit), kBackspace);
    EXPECT_EQ(Text(kResultEdit), L"7.5");
}

TEST_F(DialogTest, ColumnDividersOfTheSectionListCannotBeDragged) {
    Open();
    EXPECT_FALSE(platform.DragColumnDivider(Item(kSectionList), 1));
}

// length is the hexadecimal text put in the edit; step and chunk keep the dialog's defaults, 1 and
// 0x10.
struct CalculateCase {
    const char* name;
    const wchar_t* length;
    const wchar_t* error;  // null: no box
    bool calculates;
};

class CalculateTest : public DialogTest, public ::testing::WithParamInterface<CalculateCase> {};

TEST_P(CalculateTest, ChecksTheLength) {
    const CalculateCase& c = GetParam();
    Open();
    SetText(kAddressEdit, L"400");
    SetText(kLengthEdit, c.length);
    platform.Click(dialog, kCalculateButton);
    if (c.error == nullptr) {
        EXPECT_THAT(platform.errorBoxes, IsEmpty());
    } else {
        ASSERT_EQ(platform.errorBoxes.size(), 1u);
        EXPECT_EQ(platform.errorBoxes[0].text, c.error);
        EXPECT_EQ(platform.errorBoxes[0].caption, L"Error");
        EXPECT_EQ(platform.errorBoxes[0].owner, dialog);
    }
    EXPECT_EQ(source.calculations.size(), c.calculates ? 1u : 0u);
    EXPECT_EQ(Text(kResultEdit), c.calculates ? L"7.999812" : L"");
}

// Lengths from 0x3200000, 50 MiB, are refused; "-1" reads as 0xFFFFFFFF and is refused with them.
// Length 1 fails because the default step of 1 reaches it, and 2 passes although the default chunk
// of 16 is longer, as the chunk plays no part here. An empty text reads as 0, which does nothing
// and shows no box.
INSTANTIATE_TEST_SUITE_P(Cases, CalculateTest,
                         ::testing::Values(CalculateCase{"Empty", L"", nullptr, false},
                                           CalculateCase{"Zero", L"0", nullptr, false},
                                           CalculateCase{"JustBelowTheLimit", L"31FFFFF", nullptr, true},
                                           CalculateCase{"AtTheLimit", L"3200000", L"Length too long!",
                                                         false},
                                           CalculateCase{"Negative", L"-1", L"Length too long!", false},
                                           CalculateCase{"One", L"1", L"StepSize too long!", false},
                                           CalculateCase{"Two", L"2", nullptr, true}),
                         CaseName());

TEST_F(DialogTest, CalculateReportsAFailedBlockAndStillShowsTheValue) {
    Open();
    source.failBlocks = true;
    source.calcValue = 0.0;
    SetText(kAddressEdit, L"");
    SetText(kLengthEdit, L"100");
    platform.Click(dialog, kCalculateButton);
    EXPECT_EQ(source.calculations.at(0), (FakeEntropyFile::Block{0, 0x100, 0, 0}));
    EXPECT_EQ(Text(kStatusText), L"Address or Length out of memory!");
    EXPECT_EQ(Text(kResultEdit), L"0.000000");
    source.failBlocks = false;
    platform.Click(dialog, kCalculateButton);
    EXPECT_EQ(Text(kStatusText), L"") << "a good block clears the line";
}

struct SelectCase {
    const char* name;
    std::uint32_t start;
    std::uint32_t size;
    const wchar_t* address;
    const wchar_t* length;
};

class SelectSectionTest : public DialogTest, public ::testing::WithParamInterface<SelectCase> {};

// Trackbars hold signed 32-bit positions, so addresses are compared by their bits: 0xC0000000 is
// -1073741824. The chosen section is the second row, so code that took the first row regardless
// would fail.
TEST_P(SelectSectionTest, CopiesTheRowAndSpansTheTrackbars) {
    const SelectCase& c = GetParam();
    source.sections = {{L"first", 0x1000, 0x10, 1.0}, {L"chosen", c.start, c.size, 2.0}};
    Open();
    platform.DoubleClickRow(Item(kSectionList), 1);
    EXPECT_EQ(Text(kAddressEdit), c.address);
    EXPECT_EQ(Text(kLengthEdit), c.length);
    const TrackbarState& address = Trackbar(kAddressTrackbar);
    EXPECT_EQ(address.minimum, std::bit_cast<std::int32_t>(c.start));
    // The last byte, not the end: 0xFFFFF000 + 0x1000 wraps to 0, and less 1 that is 0xFFFFFFFF,
    // which reads as -1. The maximum thus stays above the minimum, -4096.
    EXPECT_EQ(address.maximum, std::bit_cast<std::int32_t>(c.start + c.size - 1));
    // Goes through Clamp because with size 0 the range is reversed, 0x2000 to 0x1FFF, and the
    // position is whatever Clamp makes of it.
    EXPECT_EQ(address.position, address.Clamp(std::bit_cast<std::int32_t>(c.start)));
    const TrackbarState& length = Trackbar(kLengthTrackbar);
    EXPECT_EQ(length.minimum, 1);
    EXPECT_EQ(length.maximum, std::bit_cast<std::int32_t>(c.size));
    EXPECT_EQ(length.position, length.Clamp(std::bit_cast<std::int32_t>(c.size)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectSectionTest,
    ::testing::Values(SelectCase{"Plain", 0x401000, 0x2000, L"00401000", L"00002000"},
                      SelectCase{"HighAddress", 0xC0000000, 0x1000, L"C0000000", L"00001000"},
                      SelectCase{"AtTheSignBit", 0x80000000, 0x200, L"80000000", L"00000200"},
                      // The address trackbar's maximum lies one below its minimum.
                      SelectCase{"SizeZero", 0x2000, 0, L"00002000", L"00000000"},
                      SelectCase{"LastByteOfTheSpace", 0xFFFFF000, 0x1000, L"FFFFF000", L"00001000"}),
    CaseName());

TEST_F(DialogTest, DoubleClicksOutsideTheRowsSelectNothing) {
    source.sections = {{L"only", 0x1000, 0x10, 1.0}};
    Open();
    // With one section, row 0 is the sole valid index; 1 is just past the end and -1 lies before
    // the start.
    for (const int row : {-1, 1, 7}) {
        platform.DoubleClickRow(Item(kSectionList), row);
    }
    EXPECT_EQ(Text(kAddressEdit), L"");
    EXPECT_EQ(Text(kLengthEdit), L"");
}

TEST_F(DialogTest, EditsAndTrackbarsFollowEachOther) {
    source.sections = {{L"s", 0x401000, 0x2000, 1.0}};
    Open();
    // Gives the address trackbar the range 0x401000 to 0x402FFF and the length trackbar 1 to
    // 0x2000; the drags and clamps below rely on them.
    platform.DoubleClickRow(Item(kSectionList), 0);

    platform.DragTrackbar(Item(kAddressTrackbar), 0x401ABC);
    EXPECT_EQ(Text(kAddressEdit), L"00401ABC");
    platform.DragTrackbar(Item(kLengthTrackbar), 0x123);
    EXPECT_EQ(Text(kLengthEdit), L"00000123");
    platform.DragTrackbar(Item(kChunkTrackbar), 0x800);
    EXPECT_EQ(Text(kChunkEdit), L"00000800");

    // Typing moves the trackbar, clamped to its range; the edit keeps what was typed.
    SetText(kAddressEdit, L"");
    // 5 lies below the range, so the trackbar goes to its minimum. That move must not be written
    // back, or an address could not be typed digit by digit.
    platform.Type(Item(kAddressEdit), L"5");
    EXPECT_EQ(Text(kAddressEdit), L"5");
    EXPECT_EQ(Trackbar(kAddressTrackbar).position, 0x401000);
    SetText(kChunkEdit, L"fffff");
    EXPECT_EQ(Trackbar(kChunkTrackbar).position, 4096);
    EXPECT_EQ(Text(kChunkEdit), L"fffff");
    SetText(kLengthEdit, L"1800");
    EXPECT_EQ(Trackbar(kLengthTrackbar).position, 0x1800);
}

TEST_F(DialogTest, ExitAndTheCloseBoxCleanUpOnce) {
    Open();
    const WindowHandle list = Item(kSectionList);
    const auto tips = platform.Tooltips();
    const auto icons = (*platform.IconsOf(dialog));
    platform.Click(dialog, kExitButton);
    // Still readable here: the click ends the dialog and removes its list, while the dialog's own
    // window remains until DestroyWindow below.
    EXPECT_EQ(Window(dialog).endResult, 0);
    EXPECT_EQ(platform.Find(list), nullptr);
    for (const WindowHandle tip : tips) {
        EXPECT_EQ(platform.Find(tip), nullptr);
    }
    EXPECT_THAT(platform.destroyedIcons, ElementsAre(icons.at(1), icons.at(0)));
    // The dialog's destruction after its end does not clean up a second time.
    platform.DestroyWindow(dialog);
    EXPECT_EQ(platform.destroyedIcons.size(), 2u);
}

// Clean-up must also run from the destruction itself, without Exit first; the global section list
// handle is reset with it.
TEST_F(DialogTest, DestroyingTheDialogWithoutClosingItCleansUp) {
    Open();
    platform.DestroyWindow(dialog);
    EXPECT_EQ(platform.destroyedIcons.size(), 2u);
    EXPECT_EQ(SectionList(), kNoWindow);
}

// The messages return 0 and the dialog stays open: endResult keeps -1, its value before an end.
// The scroll message carries no trackbar handle.
TEST_F(DialogTest, OtherCommandsAreNotHandled) {
    Open();
    EXPECT_EQ(platform.SendMessage(dialog, kMsgCommand, MakeCommand(2 /* Escape */, 0), 0), 0);
    EXPECT_EQ(platform.SendMessage(dialog, kMsgCommand, MakeCommand(kAddressEdit, 0x100), 0), 0);
    EXPECT_EQ(platform.SendMessage(dialog, kMsgHScroll, 0, 0), 0);
    EXPECT_EQ(Window(dialog).endResult, -1);
}

}  // namespace
}  // namespace kestrel::testing
