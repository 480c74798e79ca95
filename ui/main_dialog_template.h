#pragma once

#include <cstdint>
#include <span>

#include "ui/platform.h"

namespace kestrel {

// The dialog template kMainDialog as data: positions and sizes in dialog units, controls in template order,
// which is also the tab order.

enum class ControlClass { kStatic, kButton, kEdit, kTrackbar, kListView };

// Control styles the template uses. Every control is a visible child.
enum ControlStyle : std::uint32_t {
    kStyleGroup = 1u << 0,          // starts a group for arrow-key navigation
    kStyleTabStop = 1u << 1,        // reached with Tab
    kStyleUppercase = 1u << 2,      // edit: typed letters appear in upper case
    kStyleStaticEdge = 1u << 3,     // edit: sunken frame
    kStyleTextLeft = 1u << 4,       // static: text left-aligned
    kStyleTextCenter = 1u << 5,     // static: text centred
    kStyleGroupBox = 1u << 6,       // button: a frame around a group of controls
    kStylePushButton = 1u << 7,     // button
    kStyleDefaultButton = 1u << 8,  // button: pressed by Enter
    kStyleFlat = 1u << 9,           // button: drawn flat
    kStyleHorizontal = 1u << 10,    // trackbar
    kStyleBothSides = 1u << 11,     // trackbar: thumb pointing neither up nor down
    kStyleNoTicks = 1u << 12,       // trackbar
    kStyleReport = 1u << 13,        // list view: columns with headers
};

// Dialog styles.
enum DialogStyle : std::uint32_t {
    kDialogPopup = 1u << 0,
    kDialogVisible = 1u << 1,
    kDialogCaption = 1u << 2,
    kDialogSystemMenu = 1u << 3,
    kDialogModalFrame = 1u << 4,
    kDialogCentered = 1u << 5,
    kDialogSetFont = 1u << 6,
    kDialogFixedSystem = 1u << 7,
    kDialog3DLook = 1u << 8,
};

struct ControlTemplate {
    int id;
    ControlClass controlClass;
    const wchar_t* className;
    const wchar_t* text;  // null: no text
    int x;
    int y;
    int width;
    int height;
    std::uint32_t styles;
};

struct DialogTemplate {
    int x;
    int y;
    int width;
    int height;
    const wchar_t* caption;
    const wchar_t* fontName;
    int pointSize;
    std::uint32_t styles;
    std::span<const ControlTemplate> controls;
};

const DialogTemplate& MainDialogTemplate();

// Average character width and height of the dialog's font, by which dialog units scale.
struct BaseUnits {
    int x;
    int y;
};

// a * b / c rounded to the nearest integer, halves away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Base units from the font: the width of the 52 letters "A".."Z" "a".."z" set in it, and its height.
BaseUnits BaseUnitsFromFont(int alphabetWidth, int fontHeight);

// A template rectangle in pixels: x and width by base x / 4, y and height by base y / 8.
Rect DialogUnitsToPixels(int x, int y, int width, int height, BaseUnits base);

}  // namespace kestrel
