#pragma once

#include <cstdint>

namespace kestrel {

// A trackbar's range and position as the platform keeps them. The range may be inverted (maximum below
// minimum, after a section of size 0); a position is clamped first to the minimum, then to the maximum,
// whenever it or the range is set.
struct TrackbarState {
    std::int32_t minimum = 0;
    std::int32_t maximum = 100;
    std::int32_t position = 0;

    void SetRange(std::int32_t newMinimum, std::int32_t newMaximum) {
        minimum = newMinimum;
        maximum = newMaximum;
        position = Clamp(position);
    }
    void SetMinimum(std::int32_t value) { SetRange(value, maximum); }
    void SetMaximum(std::int32_t value) { SetRange(minimum, value); }
    void SetPosition(std::int32_t value) { position = Clamp(value); }

    std::int32_t Clamp(std::int32_t value) const {
        if (value < minimum) {
            value = minimum;
        }
        if (value > maximum) {
            value = maximum;
        }
        return value;
    }
};

}  // namespace kestrel
