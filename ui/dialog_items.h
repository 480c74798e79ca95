#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/platform.h"

namespace kestrel {

inline constexpr std::uint32_t kMaxBlockLength = 0x3200000;
inline constexpr std::uint32_t kMinChunk = 16;
inline constexpr std::uint32_t kMaxChunk = 0x1000;
inline constexpr std::uint32_t kDefaultStep = 1;

// A control's text, cut to capacity - 1 characters as a buffer of capacity characters would hold it.
std::wstring GetDlgItemText(DialogHandle dialog, int id, std::size_t capacity);
// Sets a control's text; for an edit, its change handling runs before this returns.
void SetDlgItemText(DialogHandle dialog, int id, std::wstring_view text);

// At most 31 characters of the control's text, read by ParseHexText.
std::uint32_t ReadHexField(DialogHandle dialog, int id);

// Formats like printf in the C locale ("%ls" for a wide string) into 128 characters, the terminator included,
// and sets the result as the dialog's status line. "" clears it.
void SetStatusText(DialogHandle dialog, const wchar_t* format, ...);

// The check Calculate, Draw and Deep Analyze share; true to proceed. Stops silently for an empty block or a
// chunk of 0 or above the length; shows "Length too long!" at kMaxBlockLength and above, then
// "StepSize too long!" for a step not below the length.
bool ValidateBlock(DialogHandle dialog, std::uint32_t length, std::uint32_t chunk, std::uint32_t step);

}  // namespace kestrel
