#pragma once

#include <cstdint>
#include <functional>

#include "report/report.h"
#include "report/window_plan.h"

namespace kestrel::report {

// The entropy series behind the curve, kept behind this one function so that another streaming series can
// take its place. Reads the file once, in order, through pieces of about a mebibyte (never the whole file),
// and calls visit(index, entropy) for every window of the plan in order; each entropy is ByteEntropy's value
// for the window's bytes, bit for bit. False when the file delivered fewer bytes than the plan covers.
bool VisitWindowEntropies(const WindowPlan& plan, const ReadNext& read,
                          const std::function<void(std::uint64_t index, double entropy)>& visit);

}  // namespace kestrel::report
