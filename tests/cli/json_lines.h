#pragma once

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace kestrel::testing {

// The records of JSON Lines output, one per line.
inline std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

}  // namespace kestrel::testing
