#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/host/stand_in_database.h"
#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {

// Every test starts from an empty, flat stand-in database.
class HostDatabaseTest : public ::testing::Test {
  protected:
    // A fixture that overrides SetUp or TearDown must call the base version too.
    void SetUp() override { host::ResetDatabase(); }
    void TearDown() override { host::ResetDatabase(); }

    static void AddSegment(std::uint32_t start, std::uint32_t end, std::string name,
                           std::vector<std::uint8_t> bytes) {
        host::AddSegment({start, end, std::move(name), std::move(bytes)});
    }
};

}  // namespace kestrel::testing
