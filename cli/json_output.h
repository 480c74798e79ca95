#pragma once

#include <iosfwd>
#include <string_view>

#include "cli/results.h"
#include "frontend/status_names.h"

namespace kestrel {

// --json output: one object per run, on one line. Entropies are written so that they read back as the same
// double; names are UTF-8, each file byte taken as the character of the same code.

void WriteLoadFailureJson(std::ostream& out, std::string_view status);
// The sections object, written as the rows arrive: the start, each row (the first with first set), the end.
// A cut name has "name_truncated": true after its name.
void WriteSectionsJsonStart(std::ostream& out, std::wstring_view typeName);
void WriteSectionJsonRow(std::ostream& out, const SectionRow& row, bool first);
void WriteSectionsJsonEnd(std::ostream& out);
void WriteCalcJson(std::ostream& out, const CalcResult& result);
void WriteDrawJson(std::ostream& out, const DrawResult& result);

}  // namespace kestrel
