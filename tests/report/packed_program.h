#pragma once

// A real program and its packed-looking variant: the map's sample C program compiled by the host's gcc, and
// a copy whose .text (located by binutils' readelf, not by the map) is random bytes.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/sources/fixture_bytes.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {

struct PackedProgram {
    std::string plain;
    std::string packed;
    std::uint64_t textOffset = 0;
    std::uint64_t textSize = 0;
    std::string error;  // set when the program could not be made
};

inline PackedProgram MakePackedProgram(const TempDir& dir) {
    PackedProgram program;
    program.plain = dir.File("program");
    program.packed = dir.File("packed");
    const ShellResult compiled = Shell(Quoted(KESTREL_HOST_CC) + " -O2 -o " + Quoted(program.plain) + " " +
                                       Quoted(KESTREL_SAMPLE_PROGRAM));
    if (!compiled.ok) {
        program.error = "gcc failed: " + compiled.output;
        return program;
    }
    const ShellResult sections = Shell(Quoted(KESTREL_READELF) + " -S --wide " + Quoted(program.plain));
    std::smatch match;
    if (!std::regex_search(sections.output, match,
                           std::regex(R"(\] \.text\s+PROGBITS\s+[0-9a-f]+ ([0-9a-f]+) ([0-9a-f]+))"))) {
        program.error = "readelf lists no .text: " + sections.output;
        return program;
    }
    program.textOffset = std::stoull(match[1], nullptr, 16);
    program.textSize = std::stoull(match[2], nullptr, 16);
    std::ifstream in(program.plain, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PutBytes(bytes, program.textOffset, Noise(program.textSize, 2024));
    dir.Write("packed", bytes);
    return program;
}

}  // namespace kestrel::testing
