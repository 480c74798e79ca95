// kestrel-host: a stand-in disassembler host. It builds a database from a file, loads the plug-in module and
// runs it, printing the plug-in's requests to move the cursor.

#include <CLI/CLI.hpp>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "core/printable_text.h"
#include "core/version.h"
#include "plugin/host/stand_in_database.h"
#include "plugin/stand_in_host/file_database.h"
#include "plugin/stand_in_host/module_runner.h"
#include "ui/qt/open_display.h"

namespace {

// The help footer in main repeats these numbers as literal text, so the two have to change
// together.
constexpr int kExitUsage = 2;
constexpr int kExitLoadFailed = 8;
constexpr int kExitModuleFailed = 9;

// PrintableText is applied because a message can quote a path or an argument exactly as it was
// typed.
void Report(std::string_view message) {
    std::cerr << "kestrel-host: " << kestrel::PrintableText(message) << '\n';
}

// The whole text must be one hexadecimal number of at most 32 bits, with or without 0x: "1F" and
// "0x1F" both give 31. A sign, a blank, trailing characters or a ninth significant digit give
// nullopt. A lone "0x" is too short to lose its prefix, so parsing stops at the x and it is
// refused as well.
std::optional<std::uint32_t> ParseHex(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars succeeds on a valid beginning, so "12zz" would pass as 0x12 without the
    // comparison of end with the end of the text.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// kestrel.plw beside the host, as in a build folder; otherwise where the installation puts plug-ins.
std::string DefaultModule() {
    // The error_code overloads keep a failed lookup from throwing: an unreadable link falls back
    // to the bare name, and an error from exists counts as not there.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return "kestrel.plw";
    }
    const std::filesystem::path beside = self.parent_path() / "kestrel.plw";
    if (std::filesystem::exists(beside, ec)) {
        return beside.string();
    }
    // The installed path is built relative to the host's own folder, and its ".." parts are folded
    // textually. Its existence isn't checked here, so a missing module shows up as a load failure
    // in RunPluginModule.
    return (self.parent_path() / KESTREL_PLUGIN_FROM_HOST / "kestrel.plw").lexically_normal().string();
}

// A module named without a folder is the file of that name in the current folder; the dynamic loader would
// look for it on the library path instead.
std::string ModuleFile(const std::string& path) {
    // Any slash leaves the path as it is: "x.plw" becomes "./x.plw", while "lib/x.plw" stays.
    return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the kestrel.plw plug-in over a database built from FILE.", "kestrel-host"};
    app.footer(
        "Exit codes: 0 the plug-in ran (or declined the database), 2 usage error, 3 no display can be "
        "opened,\n"
        "8 the file does not load, 9 the plug-in module does not load.");
    bool binary = false, pe = false, elf = false, notFlat = false;
    std::string select, modulePath, path;
    int arg = 0;
    app.set_version_flag("--version", std::string(), "print kestrel-host's version and exit");
    auto* binaryFlag = app.add_flag("-b,--binary", binary, "one segment .data at 0 with the whole file");
    auto* peFlag = app.add_flag("-p,--pe", pe, "read FILE as a PE image");
    auto* elfFlag = app.add_flag("-e,--elf", elf, "read FILE as an ELF32 file");
    // With these exclusions at most one of the three flags is set, so the order in which mode is
    // chosen below doesn't matter.
    binaryFlag->excludes(peFlag, elfFlag);
    peFlag->excludes(elfFlag);
    app.add_option("--select", select, "the host's selection, START:END in hexadecimal, END exclusive")
        ->check([](const std::string& text) -> std::string {
            // The split is at the first colon and the rest must parse whole, so "10:20:30" is
            // refused. An empty half is refused too.
            const auto colon = text.find(':');
            if (colon == std::string::npos || !ParseHex(std::string_view(text).substr(0, colon)) ||
                !ParseHex(std::string_view(text).substr(colon + 1))) {
                return "expected START:END in hexadecimal";
            }
            return {};
        });
    app.add_option("--arg", arg, "the value passed to the plug-in's run (default 0)");
    app.add_flag("--not-flat", notFlat, "the database is not 32-bit flat");
    app.add_option("--plugin", modulePath,
                   "the plug-in module (default: kestrel.plw beside kestrel-host, else in the installed "
                   "plug-in folder)");
    app.add_option("FILE", path, "the file to build the database from")->required();
    try {
        // The help and version exceptions derive from ParseError, so their handlers must come
        // before its own; otherwise --help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << kestrel::VersionLine("kestrel-host");
        return 0;
    } catch (const CLI::ParseError& error) {
        Report(std::string(error.what()) + " (see --help)");
        return kExitUsage;
    }

    // LoadFileDatabase adds segments and clears nothing itself, so the reset comes first.
    kestrel::host::ResetDatabase();
    const kestrel::LoadMode mode = binary ? kestrel::kLoadBinary
                                   : pe   ? kestrel::kLoadPe
                                   : elf  ? kestrel::kLoadElf
                                          : kestrel::kLoadAuto;
    std::string error;
    if (!kestrel::host::LoadFileDatabase(path, mode, error)) {
        Report(error);
        return kExitLoadFailed;
    }
    // The option's check has already parsed both halves with the same split, which is why the
    // results are dereferenced untested. "0x1000:2000" selects from 0x1000 up to 0x2000.
    if (!select.empty()) {
        const auto colon = select.find(':');
        kestrel::host::SetSelection(*ParseHex(std::string_view(select).substr(0, colon)),
                                    *ParseHex(std::string_view(select).substr(colon + 1)));
    }
    kestrel::host::SetFlat(!notFlat);
    // Without a display the dialog cannot open: one line and exit code 3, as kestrel ends.
    const auto openDisplay = []() -> std::shared_ptr<void> {
        // RunPluginModule calls this only after init has answered PLUGIN_OK, so a declined
        // database ends with code 0 even where there is no display.
        return kestrel::qt::OpenDisplayOrExit("kestrel-host");
    };
    if (!kestrel::host::RunPluginModule(ModuleFile(modulePath.empty() ? DefaultModule() : modulePath), arg,
                                        std::cout, error, openDisplay)) {
        Report(error);
        return kExitModuleFailed;
    }
    return 0;
}
