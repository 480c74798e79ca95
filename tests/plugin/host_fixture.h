#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/host/stand_in_database.h"

namespace kestrel::test {

// Every test starts from an empty, flat stand-in database.
class HostDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override { host::ResetDatabase(); }
    void TearDown() override { host::ResetDatabase(); }

    static void AddSegment(std::uint32_t start, std::uint32_t end, std::string name,
                           std::vector<std::uint8_t> bytes) {
        host::AddSegment({start, end, std::move(name), std::move(bytes)});
    }
};

// count bytes that cycle through the values 0 to period - 1.
inline std::vector<std::uint8_t> Cycle(std::size_t count, unsigned period) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % period);
    }
    return bytes;
}

// Deterministic pseudo-random bytes.
inline std::vector<std::uint8_t> Noise(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 23);
    }
    return bytes;
}

}  // namespace kestrel::test
