/*
 * Keeps four byte tables, one per offset modulo 4, for a stream that arrives in pieces. The
 * running length carries the alignment between calls, so Add and Merge read it before they advance
 * it.
 */
#include "core/stats/lane_counts.h"

namespace kestrel::stats {

void LaneCounts::Add(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    // After 6 bytes the next one belongs to lane 2, so two bytes go in singly before whole words
    // start at lane 0.
    auto lane = static_cast<std::size_t>(length_ % kLanes);
    // Up to the next word boundary, then whole words into four tables, then the rest.
    for (; i < bytes.size() && lane != 0; ++i, lane = (lane + 1) % kLanes) {
        ++lanes_[lane][bytes[i]];
    }
    for (; i + kLanes <= bytes.size(); i += kLanes) {
        ++lanes_[0][bytes[i]];
        ++lanes_[1][bytes[i + 1]];
        ++lanes_[2][bytes[i + 2]];
        ++lanes_[3][bytes[i + 3]];
    }
    for (lane = 0; i < bytes.size(); ++i, ++lane) {
        ++lanes_[lane][bytes[i]];
    }
    length_ += bytes.size();
}

void LaneCounts::Merge(const LaneCounts& next) {
    // With 5 bytes here the turn is 1: the other's lane 0 adds to lane 1, and its lane 3 wraps to
    // lane 0.
    const auto turn = static_cast<std::size_t>(length_ % kLanes);
    for (std::size_t r = 0; r < kLanes; ++r) {
        auto& into = lanes_[(r + turn) % kLanes];
        const auto& from = next.lanes_[r];
        for (std::size_t v = 0; v < 256; ++v) {
            into[v] += from[v];
        }
    }
    length_ += next.length_;
}

WideCounts LaneCounts::Counts() const {
    WideCounts counts{};
    for (const WideCounts& lane : lanes_) {
        for (std::size_t v = 0; v < 256; ++v) {
            counts[v] += lane[v];
        }
    }
    return counts;
}

}  // namespace kestrel::stats
