#include "cli/run_cli.h"

#include <ostream>

#include "cli/cli_arguments.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "cli/load_source.h"

namespace kestrel {

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const ParsedArguments parsed = ParseCliArguments(argc, argv, out, err);
    if (!parsed.request) {
        return parsed.exitCode;
    }
    const CliRequest& request = *parsed.request;
    LoadedSource source = LoadSource(request.path, request.mode);
    if (source.file == nullptr) {
        if (request.json) {
            WriteLoadFailureJson(out, source.failure);
        } else {
            err << "kestrel-cli: " << LoadFailureMessage(request.path, source.failure) << '\n';
        }
        return kExitLoadFailed;
    }
    switch (request.command) {
        case CliCommand::kSections:
            return RunSections(*source.file, request, out);
        case CliCommand::kCalc:
            return RunCalc(*source.file, request, out, err);
        case CliCommand::kDraw:
            return RunDraw(*source.file, request, out, err);
        case CliCommand::kDeep:
            return RunDeep(*source.file, request, out, err);
    }
    return kExitUsage;
}

}  // namespace kestrel
