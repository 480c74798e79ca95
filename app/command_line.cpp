/*
 * Turns the argument vector into a load mode and the path of a file. ParseCommandLine calls
 * NextOption until it returns -1; between calls the position lives in g_parser, and argv itself is
 * reordered so that options end up in front of non-options. NextOption walks groups of short
 * options itself and leaves long ones to LongOptionAt. Since g_parser outlives a parse, a second
 * one needs ResetOptionParser first.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace kestrel {

LoadMode g_loadMode = kLoadAuto;

namespace {

struct LongOption {
    const char* name;  // without the leading dashes; null ends the table
    bool optionalArgument;
    int value;
};

constexpr LongOption kLongOptions[] = {
    {"binary", true, 'b'},
    {"pe", true, 'p'},
    {"elf", true, 'e'},
    {nullptr, false, 0},
};
constexpr const char* kShortOptions = "bpe";

// Parser state, kept between calls.
struct ParserState {
    int index = 0;                   // next argument to examine; 0 until the first call
    const char* nextChar = nullptr;  // position inside a group of short options
    // Non-options occupy [firstNonOption, lastNonOption); the options read since then lie from
    // lastNonOption up to index.
    int firstNonOption = 1;          // bounds of the non-options passed over so far
    int lastNonOption = 1;
};
ParserState g_parser;

bool IsNonOption(const char* argument) {
    return argument[0] != '-' || argument[1] == '\0';
}

// Moves the block of non-options passed over behind the options that followed it, keeping both orders.
void Exchange(char** argv) {
    // With prog f -b g and -b just read, the bounds are 1 and 2 and index is 3: the rotation gives
    // prog -b f g, and the block holding f becomes 2 to 3.
    std::rotate(argv + g_parser.firstNonOption, argv + g_parser.lastNonOption, argv + g_parser.index);
    g_parser.firstNonOption += g_parser.index - g_parser.lastNonOption;
    g_parser.lastNonOption = g_parser.index;
}

int LongOptionAt(char** argv, std::ostream& err) {
    const char* text = argv[g_parser.index] + 2;
    const std::size_t nameLength = std::strcspn(text, "=");
    const LongOption* found = nullptr;
    bool exact = false;
    bool ambiguous = false;
    for (const LongOption* option = kLongOptions; option->name != nullptr; ++option) {
        // Comparing just the typed length accepts abbreviations: --bin=x has length 3 and finds
        // binary. An empty name, as in --=x, matches every entry and ends up ambiguous.
        if (std::strncmp(option->name, text, nameLength) != 0) {
            continue;
        }
        if (std::strlen(option->name) == nameLength) {
            found = option;
            exact = true;
            break;
        }
        if (found == nullptr) {
            found = option;
        } else {
            ambiguous = true;
        }
    }
    g_parser.nextChar = nullptr;
    if (ambiguous && !exact) {
        err << argv[0] << ": option `" << argv[g_parser.index] << "' is ambiguous\n";
        ++g_parser.index;
        return 0;
    }
    if (found == nullptr) {
        err << argv[0] << ": unrecognized option `--" << text << "'\n";
        ++g_parser.index;
        return 0;
    }
    // A value after '=' is accepted and ignored; the next argument is never taken as the value.
    ++g_parser.index;
    return found->value;
}

}  // namespace

int OptionIndex() {
    return g_parser.index;
}

void ResetOptionParser() {
    g_parser = ParserState{};
}

int NextOption(int argc, char** argv, std::ostream& err) {
    if (g_parser.index == 0) {
        g_parser.index = 1;
        g_parser.firstNonOption = g_parser.lastNonOption = 1;
        g_parser.nextChar = nullptr;
    }
    if (g_parser.nextChar == nullptr || *g_parser.nextChar == '\0') {
        // After -1 the index may have moved back to the first non-option, leaving lastNonOption
        // beyond it; without the clamp a further call would hand Exchange a reversed range.
        g_parser.lastNonOption = std::min(g_parser.lastNonOption, g_parser.index);
        g_parser.firstNonOption = std::min(g_parser.firstNonOption, g_parser.index);
        if (g_parser.firstNonOption != g_parser.lastNonOption && g_parser.lastNonOption != g_parser.index) {
            Exchange(argv);
        } else if (g_parser.lastNonOption != g_parser.index) {
            g_parser.firstNonOption = g_parser.index;
        }
        while (g_parser.index < argc && IsNonOption(argv[g_parser.index])) {
            ++g_parser.index;
        }
        g_parser.lastNonOption = g_parser.index;

        // "--" ends the options; everything after it is a non-option.
        if (g_parser.index != argc && std::strcmp(argv[g_parser.index], "--") == 0) {
            // The marker counts as an option here, so Exchange moves it in front of the pending
            // non-options too: prog f -- -b becomes prog -- f -b, with the non-options starting at
            // 2.
            ++g_parser.index;
            if (g_parser.firstNonOption != g_parser.lastNonOption &&
                g_parser.lastNonOption != g_parser.index) {
                Exchange(argv);
            } else if (g_parser.firstNonOption == g_parser.lastNonOption) {
                g_parser.firstNonOption = g_parser.index;
            }
            g_parser.lastNonOption = argc;
            g_parser.index = argc;
        }
        if (g_parser.index == argc) {
            // Without non-options index stays at argc, which ParseCommandLine reads as no path.
            if (g_parser.firstNonOption != g_parser.lastNonOption) {
                g_parser.index = g_parser.firstNonOption;
            }
            g_parser.nextChar = nullptr;
            return -1;
        }
        if (argv[g_parser.index][1] == '-') {
            return LongOptionAt(argv, err);
        }
        g_parser.nextChar = argv[g_parser.index] + 1;
    }

    const char c = *g_parser.nextChar++;
    if (*g_parser.nextChar == '\0') {
        ++g_parser.index;
    }
    // c is never the terminator, which strchr would find: a lone dash was passed over as a
    // non-option, and a finished group was left above.
    if (std::strchr(kShortOptions, c) == nullptr) {
        err << argv[0] << ": illegal option -- " << c << '\n';
        return 0;
    }
    return c;
}

bool ParseCommandLine(int argc, char** argv, std::string& path, std::ostream& err) {
    // Set again here so that a mode from an earlier parse does not linger; of several mode options
    // the last wins.
    g_loadMode = kLoadAuto;
    for (int option = NextOption(argc, argv, err); option != -1; option = NextOption(argc, argv, err)) {
        switch (option) {
            case 'b':
                g_loadMode = kLoadBinary;
                break;
            case 'p':
                g_loadMode = kLoadPe;
                break;
            case 'e':
                g_loadMode = kLoadElf;
                break;
            default:
                break;
        }
    }
    if (g_parser.index < argc) {
        path = argv[g_parser.index];
        return true;
    }
    return false;
}

}  // namespace kestrel
