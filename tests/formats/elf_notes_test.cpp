// The notes of ELF files that gcc and clang write, each a region where readelf -n finds it: in every note
// section, in order, with its owner, type and description size. A missing tool fails the test.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_view.h"
#include "formats/file_map.h"
#include "tests/formats/map_test_support.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

struct Note {
    std::string owner;
    std::uint64_t descriptionSize = 0;
    std::string type;
};

// readelf -n -W: the notes of each note section, by the section's name, or of each PT_NOTE segment of a file
// without sections, by "offset length" in hexadecimal.
std::map<std::string, std::vector<Note>> ParseReadelf(const std::string& output) {
    const std::regex section(
        R"(^Displaying notes found (?:in: (\S+)|at file offset 0x(\w+) with length 0x(\w+)))");
    const std::regex note(R"(^  (\S+) +0x([0-9a-f]+)\t(NT_\w+))");
    std::map<std::string, std::vector<Note>> notes;
    std::vector<Note>* current = nullptr;
    std::istringstream lines(output);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, section)) {
            current =
                &notes[match[1].matched ? std::string(match[1]) : match[2].str() + " " + match[3].str()];
        } else if (current != nullptr && std::regex_search(line, match, note)) {
            current->push_back({match[1], std::stoull(match[2], nullptr, 16), match[3]});
        }
    }
    return notes;
}

void ExpectNotesAgree(const std::string& path, std::size_t atLeast) {
    SCOPED_TRACE(path);
    const ShellResult listed = Shell(Quoted(KESTREL_READELF) + " -n -W " + Quoted(path));
    ASSERT_TRUE(listed.ok) << listed.output;
    const auto expected = ParseReadelf(listed.output);
    std::size_t total = 0;
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    const ByteView file(bytes.data(), bytes.size());
    const FileMap map = formats::MapFile(path);
    ASSERT_EQ(map.slices.size(), 1u);
    const Slice& slice = map.slices[0];
    EXPECT_TRUE(slice.warnings.empty());
    for (const auto& [name, notes] : expected) {
        SCOPED_TRACE(name);
        Region area;
        std::istringstream extent(name);
        if (const Region* section = Find(slice, RegionKind::kSection, name)) {
            area = *section;
        } else {
            ASSERT_TRUE(extent >> std::hex >> area.offset >> area.size);
        }
        // The notes follow each other from the area's start to its end.
        std::uint64_t at = area.offset;
        for (const Note& note : notes) {
            SCOPED_TRACE(note.type);
            const auto found = std::find_if(slice.regions.begin(), slice.regions.end(), [&](const Region& r) {
                return r.kind == RegionKind::kTable && r.offset == at;
            });
            ASSERT_NE(found, slice.regions.end()) << at;
            EXPECT_EQ(found->name, note.owner + " " + note.type);
            EXPECT_EQ(file.U32(at + 4, *slice.endian), note.descriptionSize);
            at += found->size;
            ++total;
        }
        EXPECT_EQ(at, area.offset + area.size);
    }
    EXPECT_GE(total, atLeast) << listed.output;
}

TEST(ElfNotes, EachNoteIsWhereReadelfFindsIt) {
    ASSERT_TRUE(Found(KESTREL_HOST_CC) && Found(KESTREL_CLANG) && Found(KESTREL_READELF) &&
                Found(KESTREL_OBJCOPY));
    TempDir dir;
    std::ofstream(dir.File("main.c")) << "int main(void) { return 0; }\n";
    struct Build {
        std::string compiler;
        std::string options;
        std::size_t notes;
    };
    // Build ID, ABI tag and (x86-64) GNU properties; 32-bit notes; a big-endian AArch64 object's notes.
    for (const Build& build :
         {Build{KESTREL_HOST_CC, "-O2 -Wl,--build-id", 3},
          Build{KESTREL_HOST_CC, "-m32 -O2 -Wl,--build-id", 2},
          Build{KESTREL_CLANG, "--target=aarch64_be-linux-gnu -mbranch-protection=standard -c", 1}}) {
        const std::string out = dir.File("out");
        const ShellResult built = Shell(Quoted(build.compiler) + " " + build.options + " " +
                                        Quoted(dir.File("main.c")) + " -o " + Quoted(out));
        ASSERT_TRUE(built.ok) << built.output;
        ExpectNotesAgree(out, build.notes);
    }
    // Without section headers, the notes of the PT_NOTE segments.
    const std::string stripped = dir.File("stripped");
    const ShellResult built =
        Shell(Quoted(KESTREL_HOST_CC) + " -O2 " + Quoted(dir.File("main.c")) + " -o " + Quoted(stripped) +
              " && " + Quoted(KESTREL_OBJCOPY) + " --strip-sections " + Quoted(stripped));
    ASSERT_TRUE(built.ok) << built.output;
    ExpectNotesAgree(stripped, 3);
}

}  // namespace
}  // namespace kestrel::testing
