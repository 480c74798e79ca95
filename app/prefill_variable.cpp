/*
 * Reads a block from text and has the dialog start on it. UsePrefill stores the block in a
 * variable of this file, because the hook is handed only the dialog; PrefillDialog reads it when
 * the hook runs, so the last block stored counts.
 */
#include "app/prefill_variable.h"

#include <charconv>
#include <cstdio>

#include "ui/deliverable.h"
#include "ui/prefill.h"

namespace kestrel {
namespace {

PrefillBlock g_block;

std::optional<std::uint32_t> ParseHex(std::string_view text) {
    // A bare "0x" is too short to lose its prefix; from_chars then stops at the x and the end
    // check rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    // from_chars would take a sign; eight digits keep the value in 32 bits.
    if (text.empty() || text.size() > 8 || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void PrefillDialog(DialogHandle dialog) {
    PrefillFromSelection(dialog, g_block.address, g_block.length);
}

}  // namespace

std::optional<PrefillBlock> ParsePrefill(std::string_view value) {
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> address = ParseHex(value.substr(0, comma));
    // A second comma stays in this part and fails the parse, so "10,20,30" gives no block.
    const std::optional<std::uint32_t> length = ParseHex(value.substr(comma + 1));
    if (!address || !length) {
        return std::nullopt;
    }
    return PrefillBlock{*address, *length};
}

std::string FormatPrefill(PrefillBlock block) {
    // The text takes 18 bytes: two times eight digits, the comma and the closing zero.
    char text[24];
    std::snprintf(text, sizeof text, "%08X,%08X", static_cast<unsigned>(block.address),
                  static_cast<unsigned>(block.length));
    return text;
}

void UsePrefill(PrefillBlock block) {
    g_block = block;
    // Starts from the current hooks so that the others stay as they are.
    DeliverableHooks hooks = CurrentDeliverableHooks();
    hooks.afterSectionList = &PrefillDialog;
    SetDeliverableHooks(hooks);
}

}  // namespace kestrel
