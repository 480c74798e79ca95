#pragma once

namespace kestrel {

// Exit codes of kestrel-cli. kExitLoadFailed is the code kestrel gives a file that does not load.
inline constexpr int kExitOk = 0;
// The block could not be read, or the output (text, JSON or image) could not be written.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLoadFailed = 8;

}  // namespace kestrel
