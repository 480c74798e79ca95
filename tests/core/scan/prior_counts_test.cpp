#include "core/scan/internal/prior_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kestrel {
namespace {

// After every Reach, each byte of the window must give its value's count in the window before it, and the
// window's counts must be whole, through small steps (which move the counts to the front of their buffer
// again and again), jumps past the window, moves back, and windows that end earlier than the last.
TEST(PriorCounts, GiveEachBytesCountWithinTheWindow) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(20000);
    for (auto& byte : bytes) {
        // Few values, so that counts grow large.
        byte = static_cast<std::uint8_t>(random() % 5 == 0 ? random() : random() % 3);
    }
    constexpr std::uint32_t kMaxWindow = 300;
    PriorCounts counts(kMaxWindow);
    std::uint64_t offset = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::uint32_t move = static_cast<std::uint32_t>(random() % 100);
        if (move < 3) {
            offset = random() % (bytes.size() - kMaxWindow);
        } else if (move < 5 && offset > 50) {
            offset -= 50;
        } else if (offset + kMaxWindow + 64 < bytes.size()) {
            offset += move % 64;
        }
        const std::uint32_t window = move < 10 ? kMaxWindow - move * 20 : kMaxWindow;
        counts.Reach(bytes, offset, offset + window);
        std::uint32_t seen[256] = {};
        const std::uint32_t* const prior = counts.At(offset);
        for (std::uint32_t i = 0; i < window; ++i) {
            const std::uint8_t value = bytes[offset + i];
            ASSERT_EQ(prior[i] - counts.before()[value], seen[value]) << "round " << round << " byte " << i;
            ++seen[value];
        }
        for (std::size_t value = 0; value < 256; ++value) {
            ASSERT_EQ(counts.CountInWindow(static_cast<std::uint8_t>(value)), seen[value])
                << "round " << round;
        }
    }
}

}  // namespace
}  // namespace kestrel
