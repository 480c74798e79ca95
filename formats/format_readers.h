#pragma once

#include "formats/slice_reader.h"

namespace kestrel::formats {

// Each reader fills its slice's format, machine, byte order, regions and warnings from the slice's bytes,
// or calls Fail with the reason the bytes are not of its format. The caller has seen the format's magic.
void ReadElf(SliceReader& in);
void ReadPe(SliceReader& in);
void ReadCoff(SliceReader& in);
void ReadMachO(SliceReader& in);
// A slice whose magic is 0xCAFEBABE and which is no fat file.
void ReadJavaClass(SliceReader& in);
void ReadWasm(SliceReader& in);
void ReadDex(SliceReader& in);

// A COFF object's header: a known machine, no optional header, and a section table in the file.
bool LooksLikeCoff(SliceReader& in);

}  // namespace kestrel::formats
