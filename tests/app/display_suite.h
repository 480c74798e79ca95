#pragma once

#include <gtest/gtest.h>

#include "tests/app/x_server.h"

namespace kestrel::testing {

// A suite whose cases share one private X display: each case is skipped or failed, as TestDisplay decides,
// when there is none.
class DisplaySuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { display_.Open(); }
    static void TearDownTestSuite() { display_.Close(); }
    void SetUp() override {
        if (display_.Name().empty()) {
            if (display_.MaySkip()) {
                GTEST_SKIP() << display_.Problem();
            }
            FAIL() << display_.Problem();
        }
    }

    static inline TestDisplay display_;
};

}  // namespace kestrel::testing
