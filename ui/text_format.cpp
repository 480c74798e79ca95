#include "ui/text_format.h"

#include <locale.h>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <vector>

namespace kestrel {
namespace {

// Switches the calling thread to the C locale for the lifetime of the object.
class CLocaleScope {
  public:
    CLocaleScope() : previous_(uselocale(Locale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    static locale_t Locale() {
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
        return locale;
    }
    locale_t previous_;
};

}  // namespace

std::wstring FormatCv(std::size_t capacity, const wchar_t* format, std::va_list args) {
    if (capacity == 0 || format == nullptr) {
        return {};
    }
    const CLocaleScope cLocale;
    // vswprintf reports only that the text did not fit, not how long it is: grow until it fits.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        std::va_list copy;
        va_copy(copy, args);
        const int written = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (written >= 0) {
            std::wstring text(buffer.data(), static_cast<std::size_t>(written));
            if (text.size() > capacity - 1) {
                text.resize(capacity - 1);
            }
            return text;
        }
        if (buffer.size() >= (std::size_t{1} << 20)) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring FormatC(std::size_t capacity, const wchar_t* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::wstring text = FormatCv(capacity, format, args);
    va_end(args);
    return text;
}

std::wstring FormatHex8(std::uint32_t value) {
    return FormatC(16, L"%08X", static_cast<unsigned>(value));
}

}  // namespace kestrel
