#pragma once

namespace kestrel {

// What a screen reader calls the controls that no label before them names: the result field, each trackbar
// (by the field it moves), the section list and the result list. Null for the others.
const wchar_t* AccessibleNameOf(int controlId);

}  // namespace kestrel
