#pragma once

#include <iosfwd>

namespace kestrel {

// The whole of kestrel-cli: reads and checks the arguments, loads the file, runs the command, and returns
// the exit code.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kestrel
