// The option parser of kestrel over an argument vector cut from the input at its NUL bytes.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"

namespace kestrel::fuzz {

void FuzzCommandLine(std::span<const std::uint8_t> input) {
    std::vector<std::string> args{"kestrel"};
    args.emplace_back();
    for (const std::uint8_t byte : input) {
        if (byte == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(byte));
        }
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto argc = static_cast<int>(args.size());

    // Diagnostics go nowhere: a stream without a buffer drops what is written to it.
    std::ostream discard(nullptr);
    std::string path;
    ResetOptionParser();
    const bool hasPath = ParseCommandLine(argc, argv.data(), path, discard);

    FuzzCheck(g_loadMode >= kLoadAuto && g_loadMode <= kLoadElf, "the load mode is one of the four");
    FuzzCheck(argv[static_cast<std::size_t>(argc)] == nullptr, "the vector keeps its terminator");
    std::vector<std::string> reordered(argv.begin(), argv.end() - 1);
    FuzzCheck(reordered.front() == "kestrel", "the program name stays first");
    std::sort(reordered.begin(), reordered.end());
    std::sort(args.begin(), args.end());
    FuzzCheck(reordered == args, "reordering only permutes the arguments");
    FuzzCheck(!hasPath || std::binary_search(args.begin(), args.end(), path),
              "the path is one of the arguments");
    FuzzCheck(OptionIndex() >= 1 && OptionIndex() <= argc, "the option index stays inside the vector");
}

}  // namespace kestrel::fuzz
