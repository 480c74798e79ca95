/*
 * Formats results as tab-separated text and titled blocks. The number formatters and BlockTitle
 * are the shared base: the row and heading writers build on them, so one value looks the same in
 * every listing. Nothing is kept between calls, so the caller must write a heading before its rows
 * and test the stream itself.
 */
#include "cli/text_output.h"

#include <cstdio>
#include <ostream>

#include "frontend/name_text.h"

namespace kestrel {

std::string FormatEntropy(double entropy) {
    // Entropies from 0 to 8 need eight characters, as 7.5 gives "7.500000"; snprintf would cut a
    // longer text, not overrun the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%f", entropy);
    return text;
}

std::string FormatHex32(std::uint32_t value) {
    char text[16];
    // Eight digits and the terminator fit; 4096 gives "00001000". The cast matches the argument to
    // what %X expects.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

std::string BlockTitle(const char* prefix, std::uint32_t address, std::uint32_t length) {
    // For example, address 0xFFFFFFF0 with length 0x20 ends at 0x00000010.
    const std::uint32_t end = address + length;  // wraps at 32 bits, as the title does
    return std::string(prefix) + " 0x" + FormatHex32(address) + " - 0x" + FormatHex32(end);
}

void WriteSectionsTextHeader(std::ostream& out, std::wstring_view typeName) {
    out << "Loaded as " << NameForText(typeName) << " file\n";
    out << "#\tName\tAddress\tLength\tEntropy\n";
}

void WriteSectionTextRow(std::ostream& out, std::int32_t number, const SectionRow& row) {
    // The dots are added after the name has been made printable, so they mark a cut name and are
    // not escaped with it.
    out << number << '\t' << NameForText(row.name) << (row.nameTruncated ? "..." : "") << '\t'
        << FormatHex32(row.start) << '\t' << FormatHex32(row.size) << '\t' << FormatEntropy(row.entropy)
        << '\n';
}

void WriteCalcText(std::ostream& out, const CalcResult& result) {
    out << FormatEntropy(result.entropy) << '\n';
}

void WriteDrawText(std::ostream& out, const DrawResult& result) {
    out << BlockTitle("Entropy of data block", result.address, result.length) << '\n';
    out << "Columns painted: " << result.columnsPainted << '\n';
    // Without a painted column there is no range to show, and both lines are left out.
    if (result.columnsPainted > 0) {
        out << "Lowest entropy: " << FormatEntropy(result.lowest) << '\n';
        out << "Highest entropy: " << FormatEntropy(result.highest) << '\n';
    }
}

void WriteDeepHeader(std::ostream& out, std::uint32_t address, std::uint32_t length) {
    out << BlockTitle("Analyze results for data block", address, length) << '\n';
    out << "#\tAddress\tLength\tEntropy\n";
}

}  // namespace kestrel
