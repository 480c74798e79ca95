#pragma once

#include <cstdint>
#include <string>

namespace kestrel::formats {

// The usual names of the machines each format numbers; a number without a name reads as "0x...".
std::string ElfMachineName(std::uint64_t machine);
std::string CoffMachineName(std::uint64_t machine);
std::string MachOCpuName(std::uint64_t cpuType);

// True for the machine numbers a COFF object of this era carries.
bool IsKnownCoffMachine(std::uint64_t machine);

}  // namespace kestrel::formats
