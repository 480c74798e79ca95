/*
 * Takes the program from raw arguments to an exit code. Parsing yields either a request or the
 * code to leave with at once; a request goes to RunCommand, which picks the command's function and
 * loads the source first where the command needs one. Results go to out and diagnostics to err,
 * and out is checked once more after the command has finished.
 */
#include "cli/run_cli.h"

#include <ostream>

#include "cli/cli_arguments.h"
#include "cli/commands.h"
#include "cli/diagnostic.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "frontend/load_source.h"

namespace kestrel {

namespace {

int RunCommand(const CliRequest& request, std::ostream& out, std::ostream& err) {
    // These read each file themselves, whatever its format.
    if (request.command == CliCommand::kMap) {
        return RunMap(request, out, err);
    }
    if (request.command == CliCommand::kReport) {
        return RunReport(request, out, err);
    }
    if (request.command == CliCommand::kDiff) {
        return RunDiff(request, out, err);
    }
    LoadedSource source = LoadSource(request.path, request.mode);
    // With JSON asked for, the failure goes to out, so that a program reading the output still
    // gets an answer there; the exit code is the same either way.
    if (source.file == nullptr) {
        if (request.json) {
            WriteLoadFailureJson(out, source.failure);
        } else {
            WriteDiagnostic(err, LoadFailureMessage(request.path, source.failure));
        }
        return kExitLoadFailed;
    }
    switch (request.command) {
        // The commands get a reference into source, which therefore has to live until they return.
        case CliCommand::kSections:
            return RunSections(*source.file, request, out);
        case CliCommand::kCalc:
            return RunCalc(*source.file, request, out, err);
        case CliCommand::kDraw:
            return RunDraw(*source.file, request, out, err);
        case CliCommand::kDeep:
            return RunDeep(*source.file, request, out, err);
        // These have returned above; naming them keeps the switch complete without a default, so a
        // compiler can warn about a new command that is not handled.
        case CliCommand::kMap:
        case CliCommand::kReport:
        case CliCommand::kDiff:
            break;
    }
    return kExitUsage;
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const ParsedArguments parsed = ParseCliArguments(argc, argv, out, err);
    if (!parsed.request) {
        return parsed.exitCode;
    }
    const int code = RunCommand(*parsed.request, out, err);
    // Output that never arrived (a full disk, a closed pipe) must not end as success.
    out.flush();
    // Small output may sit in the stream's buffer until the flush, so testing earlier could miss
    // the failure.
    if (!out) {
        WriteDiagnostic(err, "cannot write the output");
        // A code that already tells of a failure is kept, being more specific than the general
        // one.
        return code == kExitOk ? kExitFailed : code;
    }
    return code;
}

}  // namespace kestrel
