#include <ostream>

#include "cli/commands.h"
#include "cli/diagnostic.h"
#include "cli/exit_codes.h"
#include "cli/map_text.h"
#include "formats/file_map.h"
#include "mapstats/map_statistics.h"

namespace kestrel {

int RunMap(const CliRequest& request, std::ostream& out, std::ostream& err) {
    int code = kExitOk;
    for (const std::string& path : request.paths) {
        const mapstats::MappedFile mapped = mapstats::MapWithStatistics(path);
        const formats::FileMap& map = mapped.map;
        if (map.status != formats::MapStatus::kOk) {
            code = kExitLoadFailed;
        }
        if (request.json) {
            out << mapstats::Record(mapped).dump() << '\n';
        } else if (map.status == formats::MapStatus::kOk) {
            WriteMapText(out, map, mapped.statistics.get());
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
