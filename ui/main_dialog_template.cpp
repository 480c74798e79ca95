/*
 * Holds the main dialog's layout as constant data and does the arithmetic that scales it to
 * pixels. BaseUnitsFromFont derives the scale from the measured font, and DialogUnitsToPixels
 * applies it to a template rectangle, rounding through MulDiv. No state is kept, so the functions
 * can be called in any order.
 */
#include "ui/main_dialog_template.h"

#include <cstdint>

#include "ui/resource_ids.h"

namespace kestrel {
namespace {

constexpr const wchar_t* kStaticClass = L"static";
constexpr const wchar_t* kButtonClass = L"button";
constexpr const wchar_t* kEditClass = L"edit";
// This class and the list view's come from the common controls library, while Windows itself
// registers the three above.
constexpr const wchar_t* kTrackbarClass = L"msctls_trackbar32";
constexpr const wchar_t* kListViewClass = L"SysListView32";

// The Chunk size and Step size edits leave out the upper-case style; ParseHexText reads both cases
// alike.
constexpr std::uint32_t kHexEdit = kStyleTabStop | kStyleUppercase | kStyleStaticEdge;
constexpr std::uint32_t kButton = kStylePushButton | kStyleFlat | kStyleTabStop;
constexpr std::uint32_t kTrackbar = kStyleHorizontal | kStyleBothSides | kStyleNoTicks;

using C = ControlClass;

// Positions depend on one another: the Address edit ends at 39 + 45 = 84, where its trackbar
// starts. Labels and frames carry kNoControlId, while the controls that code looks up need their
// own id.
constexpr ControlTemplate kMainDialogControls[] = {
    {kNoControlId, C::kStatic, kStaticClass, L"", 11, 94, 8, 8, kStyleTextLeft | kStyleGroup},
    {kNoControlId, C::kButton, kButtonClass, nullptr, 0, 94, 290, 57, kStyleGroupBox},
    {kNoControlId, C::kStatic, kStaticClass, L"Address", 7, 102, 27, 8, kStyleTextCenter | kStyleGroup},
    {kAddressEdit, C::kEdit, kEditClass, L"", 39, 101, 45, 12, kHexEdit},
    {kNoControlId, C::kStatic, kStaticClass, L"Length", 7, 118, 27, 8, kStyleTextLeft | kStyleGroup},
    {kLengthEdit, C::kEdit, kEditClass, L"", 39, 117, 45, 12, kHexEdit},
    {kNoControlId, C::kStatic, kStaticClass, L"Chunk size", 3, 135, 35, 8, kStyleTextLeft | kStyleGroup},
    {kChunkEdit, C::kEdit, kEditClass, L"", 39, 133, 45, 12, kStyleTabStop | kStyleStaticEdge},
    {kNoControlId, C::kStatic, kStaticClass, L"Step size", 142, 102, 30, 8, kStyleTextLeft | kStyleGroup},
    {kStepEdit, C::kEdit, kEditClass, L"", 183, 101, 45, 12, kStyleTabStop | kStyleStaticEdge},
    {kNoControlId, C::kStatic, kStaticClass, L"Max Entropy", 142, 119, 42, 8, kStyleTextLeft | kStyleGroup},
    {kMaxEntropyEdit, C::kEdit, kEditClass, L"", 183, 117, 45, 12, kHexEdit},
    {kResultEdit, C::kEdit, kEditClass, L"", 238, 101, 45, 12, kStyleUppercase | kStyleStaticEdge},
    {kNoControlId, C::kButton, kButtonClass, nullptr, 0, 149, 290, 23, kStyleGroupBox},
    {kStatusText, C::kStatic, kStaticClass, L"", 5, 157, 215, 8, kStyleTextLeft | kStyleGroup},
    {kCalculateButton, C::kButton, kButtonClass, L"Calculate", 238, 116, 45, 14, kButton},
    {kDrawButton, C::kButton, kButtonClass, L"Draw", 238, 133, 45, 14, kButton},
    {kDeepAnalyzeButton, C::kButton, kButtonClass, L"Deep Analyze (Slow!)", 141, 133, 87, 14, kButton},
    {kExitButton, C::kButton, kButtonClass, L"Exit", 238, 155, 45, 14,
     kStyleDefaultButton | kStyleFlat | kStyleTabStop},
    {kChunkTrackbar, C::kTrackbar, kTrackbarClass, nullptr, 84, 134, 54, 12, kTrackbar},
    {kAddressTrackbar, C::kTrackbar, kTrackbarClass, nullptr, 84, 102, 54, 12, kTrackbar},
    {kLengthTrackbar, C::kTrackbar, kTrackbarClass, nullptr, 84, 118, 54, 12, kTrackbar},
    {kSectionList, C::kListView, kListViewClass, nullptr, 1, 0, 288, 97, kStyleReport},
};

// The height matches the lower frame, which ends at 149 + 23 = 172, and both frames span the full
// 290 units. The position of 0, 0 gives way to the centred style.
constexpr DialogTemplate kMainDialogTemplate = {
    0,
    0,
    290,
    172,
    L"Entropy Calculator",
    L"Ms Shell Dlg 2",
    8,
    kDialogPopup | kDialogVisible | kDialogCaption | kDialogSystemMenu | kDialogModalFrame | kDialogCentered |
        kDialogSetFont | kDialogFixedSystem | kDialog3DLook,
    kMainDialogControls,
};

}  // namespace

const DialogTemplate& MainDialogTemplate() {
    return kMainDialogTemplate;
}

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    // 64 bits hold the product of any two 32-bit values, so it cannot overflow before the
    // division.
    std::int64_t product = std::int64_t{a} * b;
    std::int64_t divisor = c;
    // Moving the sign to the product leaves a positive divisor, so the rounding below has one sign
    // to look at.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Division truncates toward zero, so half the divisor is added away from zero first: 14 / 4
    // becomes (14 + 2) / 4 = 4, and -14 / 4 becomes (-14 - 2) / 4 = -4.
    const std::int64_t half = divisor / 2;
    return static_cast<int>((product >= 0 ? product + half : product - half) / divisor);
}

BaseUnits BaseUnitsFromFont(int alphabetWidth, int fontHeight) {
    // Dividing the width of 52 letters by 26 gives twice the average, which (n + 1) / 2 then
    // halves with rounding: a width of 338 gives 13 and then 7, for an average of 6.5.
    return {(alphabetWidth / 26 + 1) / 2, fontHeight};
}

Rect DialogUnitsToPixels(int x, int y, int width, int height, BaseUnits base) {
    // Sizes are rounded apart from positions, so equal controls come out equally large wherever
    // they stand. With base units 6 and 13 the Address edit (39, 101, 45, 12) has left 59, top
    // 164, width 68 and height 20, hence right 127 and bottom 184.
    const int left = MulDiv(x, base.x, 4);
    const int top = MulDiv(y, base.y, 8);
    return {left, top, left + MulDiv(width, base.x, 4), top + MulDiv(height, base.y, 8)};
}

}  // namespace kestrel
