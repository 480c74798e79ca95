#include "cli/number_arguments.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kestrel {
namespace {

template <typename Number>
std::optional<Number> ParseWhole(std::string_view text, int base) {
    Number value{};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

bool IsDigits(std::string_view text, int base) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool decimal = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!decimal && !(base == 16 && hex)) {
            return false;
        }
    }
    return true;
}

// What strtod gives in the C locale: for a value too small for a double, the nearest (zero or a subnormal),
// where from_chars reports only that the value is out of range.
double CLocaleStrtod(std::string_view text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

}  // namespace

std::optional<std::uint32_t> ParseHexArgument(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (!IsDigits(text, 16)) {
        return std::nullopt;
    }
    return ParseWhole<std::uint32_t>(text, 16);
}

std::optional<double> ParseThresholdArgument(std::string_view text) {
    // from_chars takes '-' but not '+'; both signs are allowed here, once.
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Only digits or a '.' may start the number: this refuses "inf", "nan", and a second sign.
    if (text.empty() || !(IsDigits(text.substr(0, 1), 10) || text[0] == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // An underflow is the nearest double, as strtod gives it; an overflow is infinite and refused below.
        value = CLocaleStrtod(text);
    }
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<unsigned> ParseThreadCountArgument(std::string_view text) {
    if (!IsDigits(text, 10)) {
        return std::nullopt;
    }
    const auto value = ParseWhole<unsigned>(text, 10);
    if (!value || *value > kMaxThreadCount) {
        return std::nullopt;
    }
    return value;
}

}  // namespace kestrel
