#pragma once

#include <iosfwd>

#include "cli/cli_arguments.h"
#include "cli/results.h"
#include "frontend/block_arguments.h"
#include "sources/binary_entropy_file.h"

namespace kestrel {

// The four operations over a loaded source. Each prints its output (text or JSON, as asked) to out, reports
// a failed block on err in text mode, and returns the exit code.
int RunSections(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out);
int RunCalc(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out, std::ostream& err);
int RunDraw(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out, std::ostream& err);
int RunDeep(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out, std::ostream& err);
// Maps every file of the request in turn, writing each file's table or JSON line as soon as it is mapped;
// a file that cannot be opened or read is reported and the others still mapped.
int RunMap(const CliRequest& request, std::ostream& out, std::ostream& err);
// The HTML report of request.paths, and the comparison of its two files (as text, JSON or a page).
int RunReport(const CliRequest& request, std::ostream& out, std::ostream& err);
int RunDiff(const CliRequest& request, std::ostream& out, std::ostream& err);

// The exit code after a block operation: 1 when the block failed (reported on err in text mode, as the
// dialog's status line reports it) or the output could not be written, else 0.
int FinishBlock(EntropyStatus status, const CliRequest& request, std::ostream& err,
                bool outputFailed = false);

}  // namespace kestrel
