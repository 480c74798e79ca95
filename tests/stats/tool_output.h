#pragma once

// Real tools' output of a real program (the cmake that configured the build), for the verdicts' tests.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/stats_fixtures.h"

namespace kestrel::stats::testing {

// What `command` writes when it reads the program's first `size` bytes on its standard input; empty, with a
// test failure, when it fails.
inline Bytes ToolOutput(const std::string& command, std::size_t size) {
    const kestrel::testing::TempDir dir;
    const std::string output = dir.File("output");
    const auto run = kestrel::testing::Shell("head -c " + std::to_string(size) + " " +
                                             kestrel::testing::Quoted(KESTREL_REAL_PROGRAM) + " | " +
                                             command + " > " + kestrel::testing::Quoted(output));
    EXPECT_TRUE(run.ok) << command << ": " << run.output;
    std::ifstream in(output, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kestrel::stats::testing
