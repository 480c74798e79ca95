#pragma once

#include <string>
#include <vector>

namespace kestrel::testing {

struct MapRun {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;  // what reached stderr: a file, or the terminal when one was asked for
};

struct MapRunOptions {
    // stderr on a pseudo-terminal of this many columns (stdout still goes to a file), instead of a file.
    bool terminal = false;
    unsigned short columns = 100;
    // Run without the capabilities that let root read past permissions, so that a file of mode 000 is
    // unreadable to root too.
    bool withoutPermissionOverride = false;
};

// Runs the built kestrel-cli with the arguments.
MapRun RunMapCli(const std::vector<std::string>& args, const MapRunOptions& options = {});

// Whether the running user can give up reading past permissions (it is not root, or root may drop the
// capabilities): MapRunOptions::withoutPermissionOverride then makes mode 000 unreadable.
bool PermissionsCanBeEnforced();

}  // namespace kestrel::testing
