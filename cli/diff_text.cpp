/*
 * Prints a JSON comparison of two files as plain lines: one for each file, one of counts, then one
 * for each region whose change is not "same". Small helpers turn a JSON value, or one side of a
 * region, into text, and give "-" or an empty string when a field is missing or of another type.
 * The record is only read, and nothing is kept between calls.
 */
#include "cli/diff_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "core/printable_text.h"
#include "frontend/name_text.h"
#include "writers/text_table.h"

namespace kestrel {
namespace {

using nlohmann::json;

// The record's UTF-8 names as code points, escaped for the terminal.
std::string Safe(const json& text) {
    if (!text.is_string()) {
        return "";
    }
    const std::string bytes = text.get<std::string>();
    std::wstring wide;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4
        // bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // The bound on i + k keeps a sequence cut off at the end of the string from reading past
        // it.
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < bytes.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        wide.push_back(static_cast<wchar_t>(code));
        i += static_cast<std::size_t>(length);
    }
    return NameForText(wide);
}

std::string Fixed(const json& value) {
    if (!value.is_number()) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%f", value.get<double>());
    return text;
}

// Puts a plus before a positive number, so 0.25 gives "+0.250000"; a negative one already carries
// its minus, and a non-number stays "-".
std::string Signed(const json& value) {
    const std::string text = Fixed(value);
    return value.is_number() && value.get<double>() >= 0.0 ? "+" + text : text;
}

std::string Size(const json& side) {
    // The contains test comes first because operator[] on a const json must not be given a missing
    // key.
    return side.contains("size") && side["size"].is_number_unsigned()
               ? writers::HumanSize(side["size"].get<std::uint64_t>())
               : "-";
}

std::string Verdict(const json& side) {
    return side.contains("verdict") ? Safe(side["verdict"]) : "-";
}

// A path as diagnostics spell it: from its bytes when the record has them (a path that is not UTF-8).
std::string Path(const json& side) {
    const json bytes = side.value("path_bytes", json());
    if (bytes.is_string()) {
        return PrintableText(BytesFromEscaped(bytes.get<std::string>()));
    }
    const json path = side.value("path", json());
    return path.is_string() ? PrintableText(path.get<std::string>()) : "";
}

void FileLine(std::ostream& out, const char* label, const json& side) {
    out << label << ": " << Path(side) << " (" << Safe(side.value("status", json())) << ", " << Size(side)
        << ", entropy " << Fixed(side.value("entropy", json()))
        << (side.contains("verdict") ? ", " + Verdict(side) : std::string()) << ")\n";
}

}  // namespace

void WriteDiffText(std::ostream& out, const json& diff) {
    FileLine(out, "A", diff["a"]);
    FileLine(out, "B", diff["b"]);
    const json& summary = diff["summary"];
    out << "regions: " << summary["matched"] << " matched, " << summary["changed"] << " changed, "
        << summary["only_a"] << " only in A, " << summary["only_b"] << " only in B\n";
    for (const json& entry : diff["regions"]) {
        const std::string change = entry["change"];
        if (change == "same") {
            continue;
        }
        // A null side becomes an empty object, since value() throws on null; its size and entropy
        // then print as "-". The conditional yields a temporary, which the reference keeps alive
        // for the loop body.
        const json& a = entry["a"].is_null() ? json::object() : entry["a"];
        const json& b = entry["b"].is_null() ? json::object() : entry["b"];
        out << change << '\t' << Safe(entry["kind"]) << '\t' << Safe(entry["name"]) << "\tsize " << Size(a)
            << " -> " << Size(b);
        // The exact change: sizes are 64-bit, and a human size rounds.
        if (const std::string exact = entry.value("size_change_text", "0"); exact != "0") {
            // Safe takes a JSON value, so the string is wrapped again. An entry without the field
            // defaults to "0" and prints nothing here.
            out << " (" << Safe(json(exact)) << " bytes)";
        }
        out << "\tentropy " << Fixed(a.value("entropy", json())) << " -> "
            << Fixed(b.value("entropy", json()));
        if (entry.contains("entropy_change")) {
            out << " (" << Signed(entry["entropy_change"]) << ")";
        }
        if (entry.value("verdict_change", false)) {
            out << "\tverdict " << Verdict(a) << " -> " << Verdict(b);
        }
        out << '\n';
    }
}

}  // namespace kestrel
