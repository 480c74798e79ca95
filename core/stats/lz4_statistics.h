#pragma once

#include <optional>

#include "core/wide_counts.h"

namespace kestrel::stats {

// How well a block's counts fit the byte model of lz4 output (calibration/build-lz4-model.py): the
// Kullback-Leibler divergence in bits per byte less a sample's own scatter at this length, as the
// architectures' fit from counts, against the nearer of the models of lz4 output of code and of text.
struct Lz4Fit {
    double divergence = 0.0;
    bool ofText = false;  // the nearer model is lz4 output of text
};

// Absent for no bytes.
std::optional<Lz4Fit> FitLz4(const WideCounts& counts);

}  // namespace kestrel::stats
