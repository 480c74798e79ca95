#pragma once

#include <cstdio>
#include <cstdlib>

namespace kestrel::fuzz {

// A broken promise is a finding: abort so that libFuzzer keeps the input and the replay test fails.
inline void FuzzCheck(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", promise);
        std::abort();
    }
}

}  // namespace kestrel::fuzz
