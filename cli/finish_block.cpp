/*
 * Turns the outcome of a block operation into the exit code, with a failed block taking precedence
 * over failed output.
 */
#include <ostream>

#include "cli/commands.h"
#include "cli/diagnostic.h"
#include "cli/exit_codes.h"

namespace kestrel {

int FinishBlock(EntropyStatus status, const CliRequest& request, std::ostream& err, bool outputFailed) {
    if (status != kEntropyOk) {
        if (!request.json) {
            WriteDiagnostic(err, kBlockFailedMessage);
        }
        return kExitFailed;
    }
    return outputFailed ? kExitFailed : kExitOk;
}

}  // namespace kestrel
