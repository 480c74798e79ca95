/*
 * Keeps a compile-time table pairing each target name with the function that runs it, and hands it
 * out whole as a span or searches it by name. Both refer to the static table itself, so their
 * results stay valid for the whole run.
 */
#include "fuzz/harness.h"

#include <array>

namespace kestrel::fuzz {
namespace {

constexpr std::array kHarnesses{
    Harness{"binary", FuzzBinarySource},
    Harness{"pe", FuzzPeSource},
    Harness{"elf", FuzzElfSource},
    Harness{"command_line", FuzzCommandLine},
    Harness{"field_reading", FuzzFieldReading},
    Harness{"map_elf", FuzzMapElf},
    Harness{"map_pe", FuzzMapPe},
    Harness{"map_macho", FuzzMapMachO},
    Harness{"map_java", FuzzMapJava},
    Harness{"map_wasm", FuzzMapWasm},
    Harness{"map_dex", FuzzMapDex},
    Harness{"streams", FuzzStreams},
    Harness{"report_diff", FuzzReportDiff},
    Harness{"embedded", FuzzEmbedded},
    Harness{"archives", FuzzArchives},
};

}  // namespace

std::span<const Harness> Harnesses() {
    return kHarnesses;
}

const Harness* FindHarness(std::string_view name) {
    // Names are compared whole and case-sensitively: "pe" does not find "map_pe".
    for (const Harness& harness : kHarnesses) {
        if (harness.name == name) {
            return &harness;
        }
    }
    return nullptr;
}

}  // namespace kestrel::fuzz
