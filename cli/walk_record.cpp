/*
 * Builds an insertion-ordered JSON object, path first, and returns it as one line of text.
 */
#include "cli/walk_record.h"

#include <nlohmann/json.hpp>

#include "formats/file_map.h"
#include "formats/utf8_text.h"
#include "writers/json_record.h"

namespace kestrel {

std::string WalkRecordJson(const WalkEntry& entry) {
    const std::string status = entry.kind == WalkKind::kSkipped
                                   ? "skipped"
                                   : std::string(formats::StatusName(formats::MapStatus::kOpenError));
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    writers::AddPath(record, entry.path);
    record["status"] = status;
    record["size"] = 0;
    // dump() throws on strings that are not valid UTF-8, hence the conversion of the reason.
    record["error"] = formats::TextAsUtf8(entry.reason);
    return record.dump();
}

}  // namespace kestrel
