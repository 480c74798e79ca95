#pragma once

// The facilities of the disassembler host that the plug-in uses, as the host's kernel library exports them:
// the descriptor layout the host reads, two data records and five functions. Addresses are 32-bit unsigned
// effective addresses. The plug-in relies on nothing beyond what is declared here.

#include <cstddef>
#include <cstdint>

// The descriptor a plug-in module exports under the name PLUGIN; the host reads its fields in this order.
struct plugin_t {
    int version;
    int flags;
    int (*init)();
    void (*term)();  // may be null
    void (*run)(int arg);
    const char* comment;
    const char* help;
    const char* wanted_name;
    const char* wanted_hotkey;
};

inline constexpr int IDP_INTERFACE_VERSION = 76;
// Descriptor flag: the host may unload the module after each run.
inline constexpr int PLUGIN_UNL = 0x0008;
// Results of init.
inline constexpr int PLUGIN_SKIP = 0;
inline constexpr int PLUGIN_OK = 1;

inline constexpr std::uint32_t BADADDR = 0xFFFFFFFF;

// The database information record. The plug-in reads only lflags, byte 13 of the record.
struct idainfo {
    std::uint8_t leading[13];
    std::uint8_t lflags;
};
static_assert(offsetof(idainfo, lflags) == 13);

// lflags bit: the database is 32-bit flat.
inline constexpr std::uint8_t LFLG_PC_FLAT = 0x02;

// The host's table of the database's segments; the plug-in only passes its address.
struct areacb_t;

// A segment as the host keeps it; the plug-in reads only its first two fields and takes end - start as size.
struct segment_t {
    std::uint32_t startEA;
    std::uint32_t endEA;
};

// Codes of the host's user-interface dispatcher, with the arguments that follow them.
inline constexpr int ui_jumpto = 7;   // (uint32_t address, int operand): move the cursor there; operand -1
inline constexpr int ui_readsel = 8;  // (uint32_t* start, uint32_t* end): true when a range is selected

// The dispatcher's type. Only the low byte of its result is meaningful.
using HostUiDispatcher = std::intptr_t (*)(int code, ...);

#if defined(KESTREL_HOST_KERNEL_BUILD)
#define KESTREL_HOST_KERNEL_API __attribute__((visibility("default")))
#else
#define KESTREL_HOST_KERNEL_API
#endif

extern "C" {

KESTREL_HOST_KERNEL_API extern idainfo inf;
KESTREL_HOST_KERNEL_API extern areacb_t segs;
KESTREL_HOST_KERNEL_API extern HostUiDispatcher callui;

// The number of areas in the table.
KESTREL_HOST_KERNEL_API int areacb_t_get_area_qty(areacb_t* areas);
// Area number index, 0 to count - 1.
KESTREL_HOST_KERNEL_API segment_t* areacb_t_getn_area(areacb_t* areas, int index);
// Writes the segment's name into buffer, NUL-terminated within bufferSize bytes; returns the length written,
// or -1.
KESTREL_HOST_KERNEL_API std::int32_t get_segm_name(segment_t* segment, char* buffer, std::size_t bufferSize);
// Reads count bytes from address on into buffer; true only when every byte was read.
KESTREL_HOST_KERNEL_API bool get_many_bytes(std::uint32_t address, void* buffer, std::uint32_t count);

}  // extern "C"
