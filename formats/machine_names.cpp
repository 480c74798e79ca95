/*
 * Turns the machine numbers of ELF, COFF and Mach-O headers into names. Each format has its own
 * table because they number the same machine differently: x86-64 is 62, 0x8664 and 7 | kAbi64. One
 * linear search serves all three.
 */
#include "formats/machine_names.h"

#include <algorithm>
#include <array>
#include <utility>

#include "formats/slice_reader.h"

namespace kestrel::formats {
namespace {

using Entry = std::pair<std::uint64_t, const char*>;

// N is deduced, so tables of different lengths share this search; an unlisted number becomes hex
// text.
template <std::size_t N>
std::string Lookup(const std::array<Entry, N>& names, std::uint64_t value) {
    const auto found = std::find_if(names.begin(), names.end(),
                                    [value](const Entry& entry) { return entry.first == value; });
    return found != names.end() ? std::string(found->second) : HexName(value);
}

constexpr std::array kElfMachines{
    Entry{0, "none"},        Entry{2, "SPARC"},     Entry{3, "x86"},        Entry{4, "m68k"},
    Entry{8, "MIPS"},        Entry{20, "PowerPC"},  Entry{21, "PowerPC64"}, Entry{22, "S/390"},
    Entry{40, "ARM"},        Entry{42, "SuperH"},   Entry{43, "SPARC V9"},  Entry{50, "IA-64"},
    Entry{62, "x86-64"},     Entry{183, "AArch64"}, Entry{243, "RISC-V"},   Entry{247, "BPF"},
    Entry{258, "LoongArch"},
};

// IsKnownCoffMachine accepts exactly these numbers, so a new row changes detection as well as
// naming.
constexpr std::array kCoffMachines{
    Entry{0x14C, "i386"},          Entry{0x8664, "x86-64"},    Entry{0xAA64, "ARM64"},
    Entry{0x1C0, "ARM"},           Entry{0x1C4, "ARMNT"},      Entry{0x200, "IA-64"},
    Entry{0x1F0, "PowerPC"},       Entry{0x5064, "RISC-V 64"}, Entry{0x5032, "RISC-V 32"},
    Entry{0xA641, "ARM64EC"},      Entry{0x166, "MIPS"},       Entry{0x6232, "LoongArch 32"},
    Entry{0x6264, "LoongArch 64"},
};

// Marks the 64-bit variant of a CPU type: 12 is arm, 12 | 0x01000000 is arm64.
constexpr std::uint64_t kAbi64 = 0x01000000;
constexpr std::array kMachOCpus{
    Entry{7, "i386"},
    Entry{7 | kAbi64, "x86-64"},
    Entry{12, "arm"},
    Entry{12 | kAbi64, "arm64"},
    Entry{0x0200000C, "arm64_32"},
    Entry{18, "ppc"},
    Entry{18 | kAbi64, "ppc64"},
};

}  // namespace

std::string ElfMachineName(std::uint64_t machine) {
    return Lookup(kElfMachines, machine);
}

std::string CoffMachineName(std::uint64_t machine) {
    // Zero is named here because a table row for it would make IsKnownCoffMachine accept 0.
    return machine == 0 ? std::string("unknown") : Lookup(kCoffMachines, machine);
}

std::string MachOCpuName(std::uint64_t cpuType) {
    return Lookup(kMachOCpus, cpuType);
}

bool IsKnownCoffMachine(std::uint64_t machine) {
    return std::any_of(kCoffMachines.begin(), kCoffMachines.end(),
                       [machine](const Entry& entry) { return entry.first == machine; });
}

}  // namespace kestrel::formats
