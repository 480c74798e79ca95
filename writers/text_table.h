#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "analysis/analysis.h"

namespace kestrel::writers {

// "512 B", "1.5 KiB", "3.2 GiB": sizes as a person reads them.
std::string HumanSize(std::uint64_t bytes);

// How a table is laid out.
struct TableLayout {
    // The most characters a row may take (a terminal's width), or 0 for rows as wide as their cells. Within
    // it names are shortened in the middle with "…" and reasons wrapped between words onto lines of their
    // own; no other column is cut, so a row may still run past a width too narrow for those.
    std::size_t width = 0;
    // Every reason of a region, each from a line of its own, rather than the first.
    bool allReasons = false;
};

// One file's analysis as a table: a line about the file with its verdict, then a row per region (the
// file's own regions first, then each slice under a line of its own) in aligned columns with the region's
// verdict and first reason, a row per stretch under a region cut into more than one, then the warnings.
void WriteTextTable(std::ostream& out, const analysis::FileAnalysis& analysis,
                    const TableLayout& layout = {});

}  // namespace kestrel::writers
