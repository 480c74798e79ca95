#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrel::fuzz {

// One fuzz harness: feeds the bytes of one input to one reader of untrusted data and aborts, with a message,
// when the reader breaks one of its promises. The same harnesses run under libFuzzer and in the replay test.
using HarnessFunction = void (*)(std::span<const std::uint8_t> input);

struct Harness {
    std::string_view name;  // the target is fuzz_<name>; its corpora live in folders of this name
    HarnessFunction run;
};

// Every harness of this build.
std::span<const Harness> Harnesses();
// The harness of that name, or null.
const Harness* FindHarness(std::string_view name);

void FuzzBinarySource(std::span<const std::uint8_t> input);
void FuzzPeSource(std::span<const std::uint8_t> input);
void FuzzElfSource(std::span<const std::uint8_t> input);
void FuzzCommandLine(std::span<const std::uint8_t> input);
void FuzzFieldReading(std::span<const std::uint8_t> input);
void FuzzMapElf(std::span<const std::uint8_t> input);
void FuzzMapPe(std::span<const std::uint8_t> input);
void FuzzMapMachO(std::span<const std::uint8_t> input);
void FuzzMapJava(std::span<const std::uint8_t> input);
void FuzzMapWasm(std::span<const std::uint8_t> input);
void FuzzMapDex(std::span<const std::uint8_t> input);
void FuzzStreams(std::span<const std::uint8_t> input);
void FuzzReportDiff(std::span<const std::uint8_t> input);
void FuzzEmbedded(std::span<const std::uint8_t> input);
void FuzzArchives(std::span<const std::uint8_t> input);

}  // namespace kestrel::fuzz
