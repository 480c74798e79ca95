#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "sources/open_entropy_file.h"

namespace kestrel::python {

// The checks kestrel-cli makes of its arguments, for the values Python passes. Each throws ArgumentError.

// An integer (anything with __index__) from 0 to 2^32 - 1.
std::uint32_t ToU32(const pybind11::handle& value, const char* what);

// "auto", "binary", "pe" or "elf".
LoadMode ToLoadMode(const std::string& mode);

// A path as str, bytes or os.PathLike, in the file system's encoding.
std::string ToPath(const pybind11::object& path);

// A path's bytes as os.fsdecode spells them: a path that is not UTF-8 keeps its bytes as surrogates.
pybind11::str FromPath(const std::string& path);

// The limits of a measured block, a graph and a scan (the dialog's); a step of 0 is taken as 1 before.
void CheckMeasure(std::uint32_t length);
void CheckBlock(std::uint32_t length, std::uint32_t chunkSize, std::uint32_t stepSize);
// A finite threshold; a thread count from 0 (all cores) to kestrel-cli's limit.
void CheckThreshold(double threshold);
unsigned ToThreadCount(const pybind11::handle& threads);

}  // namespace kestrel::python
