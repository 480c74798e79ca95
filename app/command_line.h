#pragma once

#include <iosfwd>
#include <string>

#include "sources/open_entropy_file.h"

namespace kestrel {

// The load mode the option loop chose; read by the start-up when it creates the source.
extern LoadMode g_loadMode;

// Runs the option loop over the argument vector (reordering it), sets g_loadMode, and returns true with the
// first non-option argument in path when one remains. Diagnostics go to err.
bool ParseCommandLine(int argc, char** argv, std::string& path, std::ostream& err);

// The option parser, one option per call, in the manner of getopt_long with argument permutation: returns
// 'b', 'p' or 'e'; 0 after writing a diagnostic to err; -1 when no option is left.
int NextOption(int argc, char** argv, std::ostream& err);

// The index of the next argument NextOption examines; after -1, the first non-option of the reordered vector.
int OptionIndex();

// Forgets the parser's state, so that the next NextOption starts at argument 1 again.
void ResetOptionParser();

}  // namespace kestrel
