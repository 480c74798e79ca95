/*
 * Widens name bytes one by one into the caller's buffer, without decoding multi-byte text.
 */
#include "sources/section_name.h"

namespace kestrel {

void CopySectionName(ByteView bytes, wchar_t* name, std::int16_t capacity) {
    if (name == nullptr || capacity < 1) {
        return;
    }
    std::size_t written = 0;
    for (const std::uint8_t byte : bytes.span()) {
        // Reserves the terminator's place: capacity 4 takes three characters.
        if (written + 1 >= static_cast<std::size_t>(capacity)) {
            break;
        }
        name[written++] = static_cast<wchar_t>(byte);
    }
    name[written] = L'\0';
}

}  // namespace kestrel
