#include <ostream>

#include "cli/commands.h"
#include "cli/diagnostic.h"
#include "cli/exit_codes.h"
#include "cli/map_text.h"
#include "formats/file_map.h"
#include "formats/map_record.h"

namespace kestrel {

int RunMap(const CliRequest& request, std::ostream& out, std::ostream& err) {
    int code = kExitOk;
    for (const std::string& path : request.paths) {
        const formats::FileMap map = formats::MapFile(path);
        if (map.status != formats::MapStatus::kOk) {
            code = kExitLoadFailed;
        }
        if (request.json) {
            out << formats::MapRecord(map).dump() << '\n';
        } else if (map.status == formats::MapStatus::kOk) {
            WriteMapText(out, map);
        } else {
            WriteDiagnostic(err,
                            path + ": " + std::string(formats::StatusName(map.status)) + ": " + map.error);
        }
        // Each file's output leaves as soon as it is made, so that a long run can be followed.
        out.flush();
    }
    return code;
}

}  // namespace kestrel
