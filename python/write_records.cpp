/*
 * Turns JSON record texts into one string in the chosen output format. Each text is parsed and
 * read into a FileAnalysis; csv, text and json write it to the stream straight away, while html
 * collects the analyses and writes them after the loop. Output stays in a local stream until the
 * end, so a bad record throws and the caller gets no partial text.
 */
#include "python/write_records.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "writers/csv_table.h"
#include "writers/html_report.h"
#include "writers/json_record.h"
#include "writers/text_table.h"

namespace kestrel::python {

std::string WriteRecords(const std::vector<RecordText>& records, const std::string& format) {
    // Checked before the loop so that an unknown format throws even when records is empty, and so
    // that the last branches below can take text for granted.
    if (format != "json" && format != "csv" && format != "text" && format != "html") {
        throw std::invalid_argument("format: '" + format + "' is not json, csv, text or html");
    }
    std::ostringstream out;
    if (format == "csv") {
        writers::WriteCsvHeader(out);
    }
    std::vector<analysis::FileAnalysis> pages;  // the report's page is written over every record at once
    for (const RecordText& text : records) {
        nlohmann::json record;
        try {
            record = nlohmann::json::parse(text.json);
        } catch (const nlohmann::json::exception& error) {
            throw std::invalid_argument(std::string("a record is not JSON: ") + error.what());
        }
        analysis::FileAnalysis analyzed;
        try {
            analyzed = writers::FromJsonRecord(record);
        } catch (const nlohmann::json::exception& error) {
            throw std::invalid_argument(std::string("a record has a field of the wrong type: ") +
                                        error.what());
        }
        // Must be in place before the record is written or moved into pages.
        if (text.path) {
            analyzed.map.path = *text.path;
        }
        if (format == "html") {
            pages.push_back(std::move(analyzed));
        } else if (format == "json") {
            out << writers::JsonLine(analyzed) << '\n';
        } else if (format == "csv") {
            writers::WriteCsvRows(out, analyzed);
        } else if (analyzed.map.status == formats::MapStatus::kOk) {
            writers::WriteTextTable(out, analyzed);
        } else {
            out << analyzed.map.path << ": " << formats::StatusName(analyzed.map.status) << ": "
                << analyzed.map.error << '\n';
        }
    }
    if (format == "html") {
        writers::WriteHtmlReport(out, pages);
    }
    return std::move(out).str();
}

}  // namespace kestrel::python
