/*
 * Writes the JSON results, each ending in a newline. Load failures, calc and draw build a whole
 * object, starting with its status, and dump it at once. The sections object is instead streamed
 * in pieces, so its start, rows and end must be called in that order to give valid JSON.
 */
#include "cli/json_output.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "frontend/name_text.h"

namespace kestrel {
namespace {

// Keys keep the order in which they are set, so the object reads as documented.
using Json = nlohmann::ordered_json;

void Write(std::ostream& out, const Json& object) {
    out << object.dump() << '\n';
}

Json WithStatus(std::string_view status) {
    Json object = Json::object();
    object["status"] = std::string(status);
    return object;
}

}  // namespace

void WriteLoadFailureJson(std::ostream& out, std::string_view status) {
    Write(out, WithStatus(status));
}

void WriteSectionsJsonStart(std::ostream& out, std::wstring_view typeName) {
    out << "{\"status\":" << Json(std::string(StatusName(kEntropyOk))).dump()
        << ",\"type\":" << Json(NameAsUtf8(typeName)).dump() << ",\"sections\":[";
}

void WriteSectionJsonRow(std::ostream& out, const SectionRow& row, bool first) {
    // A list made up of pairs that each begin with a string becomes an object, not an array.
    Json object = {{"index", row.index}, {"name", NameAsUtf8(row.name)}};
    if (row.nameTruncated) {
        object["name_truncated"] = true;
    }
    object["start"] = row.start;
    object["size"] = row.size;
    object["entropy"] = row.entropy;
    // The comma goes before each row but the first, so the end needs no knowledge of the row
    // count.
    out << (first ? "" : ",") << object.dump();
}

void WriteSectionsJsonEnd(std::ostream& out) {
    out << "]}\n";
}

void WriteCalcJson(std::ostream& out, const CalcResult& result) {
    Json object = WithStatus(StatusName(result.status));
    object["entropy"] = result.entropy;
    Write(out, object);
}

void WriteDrawJson(std::ostream& out, const DrawResult& result) {
    Json object = WithStatus(StatusName(result.status));
    Json columns = Json::array();
    for (const PixelBytes& pixel : result.columns) {
        // Four numbers per column, in the order blue, green, red, alpha that the draw command
        // stores.
        columns.push_back({pixel[0], pixel[1], pixel[2], pixel[3]});
    }
    object["columns"] = std::move(columns);
    Write(out, object);
}

}  // namespace kestrel
