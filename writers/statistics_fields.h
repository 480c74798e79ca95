#pragma once

#include <utility>

#include "core/stats/block_statistics.h"

namespace kestrel::writers {

// The statistics that are one double each, by their key in the record (and column in the CSV table), in the
// record's order.
inline constexpr std::pair<const char*, double stats::BlockStatistics::*> kStatisticsDoubles[] = {
    {"mean", &stats::BlockStatistics::mean},
    {"chi_square", &stats::BlockStatistics::chiSquare},
    {"chi_square_p", &stats::BlockStatistics::chiSquareP},
    {"min_entropy", &stats::BlockStatistics::minEntropy},
    {"expected_random_entropy", &stats::BlockStatistics::expectedRandomEntropy},
    {"random_entropy_sd", &stats::BlockStatistics::randomEntropySd},
    {"sd_from_random", &stats::BlockStatistics::sdFromRandom},
    {"most_common_share", &stats::BlockStatistics::mostCommonShare},
    {"text_share", &stats::BlockStatistics::textShare},
    {"base64_share", &stats::BlockStatistics::base64Share},
    {"hex_share", &stats::BlockStatistics::hexShare},
};

}  // namespace kestrel::writers
