#pragma once

// A folder at a time: the walk of kestrel-cli map -r, each file analysed (without its curve) into one row of
// a triage table.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel::mapview {

struct FolderRow {
    std::string path;
    std::string format;  // "ELF64", "PE32+", "fat Mach-O", ...; empty when the file did not map
    std::uint64_t size = 0;
    std::string verdict;  // the file's; or why it has none
    int unexpected = 0;   // unexpected findings
};

// Walks the operands as map -r does and analyses every file found, in walk order: onRow for each, then
// progress with the files done so far. Setting cancel stops after the file being analysed.
void ScanPaths(const std::vector<std::string>& operands, const std::function<void(FolderRow)>& onRow,
               const std::function<void(std::size_t done)>& progress, const std::atomic<bool>& cancel);

}  // namespace kestrel::mapview
