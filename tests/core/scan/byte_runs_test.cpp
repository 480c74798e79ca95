#include "core/scan/internal/byte_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrel {
namespace {

std::uint64_t NaiveEnd(const std::vector<std::uint8_t>& bytes, std::uint64_t from, std::uint64_t limit) {
    std::uint64_t end = from + 1;
    while (end < limit && bytes[end] == bytes[from]) {
        ++end;
    }
    return end;
}

// Runs of every length up to a few strides of each kernel, from every alignment, ended by a byte that
// differs in one bit (low or high) or by the limit, which may fall inside the run or at the end of the view.
TEST(ByteRuns, EveryKernelFindsTheEndOfEachRun) {
    for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
            for (std::uint64_t run = 1; run <= 600; ++run) {
                for (std::uint64_t from = 0; from < 4; ++from) {
                    std::vector<std::uint8_t> bytes(from + run + 3, value);
                    bytes[from + run] = static_cast<std::uint8_t>(value ^ flip);
                    for (const std::uint64_t limit : {bytes.size(), from + run, from + run / 2 + 1}) {
                        const std::uint64_t expected = NaiveEnd(bytes, from, limit);
                        ASSERT_EQ(EndOfRun(bytes, from, limit), expected)
                            << run << " " << from << " " << limit;
                        ASSERT_EQ(EndOfLongRun(bytes, from + 1, limit, value), expected);
                        ASSERT_EQ(EndOfRunInWords(bytes, from + 1, limit, value), expected);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
