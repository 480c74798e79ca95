#pragma once

namespace kestrel {

// Exit codes of kestrel-cli. kExitLoadFailed is the code kestrel gives a file that does not load.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBlockFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLoadFailed = 8;

}  // namespace kestrel
