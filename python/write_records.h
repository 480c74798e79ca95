#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrel::python {

// The output of the writer named by format ("json", "csv", "text" or "html") for records given as JSON text
// (the records map() gives, or stored ones): JSON Lines, a CSV table with its header row, kestrel-cli map's
// tables, or kestrel-cli report's page (with each record's "curve" when it has one). Throws
// std::invalid_argument for an unknown format or a record the writers cannot read.
struct RecordText {
    std::string json;
    // The path's own bytes, when known: the JSON's "path" spells a path that is not UTF-8 with U+FFFD.
    std::optional<std::string> path;
};
std::string WriteRecords(const std::vector<RecordText>& records, const std::string& format);

}  // namespace kestrel::python
