#include "ui/prefill.h"

#include "ui/dialog_items.h"
#include "ui/main_dialog.h"
#include "ui/resource_ids.h"
#include "ui/text_format.h"

namespace kestrel {

void PrefillFromSelection(DialogHandle dialog, std::uint32_t start, std::uint32_t length) {
    SetDlgItemText(dialog, kAddressEdit, FormatHex8(start));
    SetDlgItemText(dialog, kLengthEdit, FormatHex8(length));
    OnCalculate(dialog);
}

}  // namespace kestrel
