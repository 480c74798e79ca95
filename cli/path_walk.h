#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// What the walk makes of one path.
enum class WalkKind {
    kFile,     // to be mapped (the map reports whether it opens)
    kSkipped,  // not mapped, and not a failure: not a regular file, a link not followed, a folder seen before
    kFailed,   // a folder that could not be opened or read, or an entry gone since its folder was listed
};

struct WalkEntry {
    std::string path;
    WalkKind kind = WalkKind::kFile;
    std::uint64_t size = 0;  // of a regular file, as the walk found it; 0 otherwise
    std::string reason;      // why a path is skipped or failed
};

inline constexpr std::size_t kMaxWalkDepth = 4096;

struct WalkOptions {
    bool recursive = false;
    bool follow = false;                   // follow symbolic links met inside folders
    std::size_t maxDepth = kMaxWalkDepth;  // folders open on the way down, the operand included
};

// The paths to map, in output order: the operands in the order given; with recursion, a folder operand is
// replaced by everything below it, depth first, the names of each folder sorted byte by byte (so a folder's
// files stay together). Operands are followed when they are links; inside folders, links are skipped unless
// options.follow, and every folder is walked once (a second way into it, such as a link loop, is skipped).
// visit is called with each path as it is found, and ends the walk by returning false. Cost follows the
// number of entries listed; memory, the entries of the folders on the way down to the one being listed.
// Each folder is opened from its parent's descriptor, which stays open while the folders below it are
// walked, so depth is bounded only by options.maxDepth (the soft limit on descriptors is raised for it, and a
// lower hard limit lowers the depth): a folder past it is skipped, and its entry says so.
void WalkPaths(const std::vector<std::string>& operands, const WalkOptions& options,
               const std::function<bool(WalkEntry)>& visit);
// The same, every path in a list.
std::vector<WalkEntry> WalkPaths(const std::vector<std::string>& operands, const WalkOptions& options);

}  // namespace kestrel
