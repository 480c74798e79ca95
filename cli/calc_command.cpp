#include <ostream>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/text_output.h"

namespace kestrel {

int RunCalc(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out, std::ostream& err) {
    CalcResult result;
    result.entropy = file.CalcEntropy(request.address, request.length);
    result.status = file.status;
    // As the dialog does, the value is printed whatever the status.
    if (request.json) {
        WriteCalcJson(out, result);
    } else {
        WriteCalcText(out, result);
    }
    return FinishBlock(result.status, request, err);
}

}  // namespace kestrel
