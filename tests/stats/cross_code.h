/*
 * Gives the classifier tests machine code whose architecture is known: a table pairs each library
 * with the name the judgement must report, and a reader cuts the code section out of the library
 * by asking readelf where it lies. Failures come back as an empty block, so callers check the size
 * before they judge.
 */
#pragma once

// Real code of other architectures: the .text of libgfortran from Debian's cross packages
// (scripts/packages.txt), a library the architecture models were not built from.

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/sources/shell_command.h"
#include "tests/stats/stats_fixtures.h"

namespace kestrel::stats::testing {

struct CrossLibrary {
    const char* library;
    // Compared for equality with the judged name, so the spelling must match exactly.
    const char* architecture;  // ArchitectureName's
};

inline constexpr CrossLibrary kCrossLibraries[] = {
    {"/usr/x86_64-linux-gnu/lib/libgfortran.so.5", "x86-64"},
    {"/usr/i686-linux-gnu/lib/libgfortran.so.5", "x86"},
    {"/usr/aarch64-linux-gnu/lib/libgfortran.so.5", "aarch64"},
    {"/usr/arm-linux-gnueabi/lib/libgfortran.so.5", "arm"},
    {"/usr/arm-linux-gnueabihf/lib/libgfortran.so.5", "thumb"},
    {"/usr/riscv64-linux-gnu/lib/libgfortran.so.5", "riscv64"},
    {"/usr/mips-linux-gnu/lib/libgfortran.so.5", "mips"},
    {"/usr/mipsel-linux-gnu/lib/libgfortran.so.5", "mipsel"},
    {"/usr/powerpc64le-linux-gnu/lib/libgfortran.so.5", "ppc64le"},
    {"/usr/powerpc64-linux-gnu/lib/libgfortran.so.5", "ppc64"},
    {"/usr/s390x-linux-gnu/lib/libgfortran.so.5", "s390x"},
    {"/usr/sparc64-linux-gnu/lib/libgfortran.so.5", "sparc64"},
    {"/usr/m68k-linux-gnu/lib/libgfortran.so.5", "m68k"},
};

// The .text section of a real ELF file, by the offset and size readelf gives.
inline Bytes TextSection(const std::string& path) {
    const auto run = kestrel::testing::Shell("readelf -SW " + kestrel::testing::Quoted(path));
    if (!run.ok) {
        return {};
    }
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The spaces on both sides keep out longer names such as .rela.text or .text.unlikely.
        const auto at = line.find(" .text ");
        if (at == std::string::npos) {
            continue;
        }
        // Skips the 7 characters of the match, so parsing starts at the type column and the
        // bracketed section number, which may hold a space, never shifts the fields.
        std::istringstream fields(line.substr(at + 7));
        std::string type;
        std::string address;
        std::string offset;
        std::string size;
        fields >> type >> address >> offset >> size;
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // readelf prints both columns in hexadecimal without a prefix, so the base must be given.
        const std::size_t from = std::stoul(offset, nullptr, 16);
        const std::size_t length = std::stoul(size, nullptr, 16);
        // Testing the offset first keeps the subtraction from wrapping below zero.
        if (from > bytes.size() || length > bytes.size() - from) {
            return {};
        }
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
    }
    return {};
}

}  // namespace kestrel::stats::testing
