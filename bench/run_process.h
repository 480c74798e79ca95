#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kestrel::bench {

// Starts the program (args[0], a path) with stdout on /dev/null and waits for it; anything but a clean exit
// marks the benchmark as failed.
void RunToEnd(std::vector<std::string> args, benchmark::State& state);

}  // namespace kestrel::bench
