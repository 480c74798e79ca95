// A PE image's resources as windres and the linker lay them out, each a region named by its type, name and
// language at the offset and size python3-pefile reads for it. A missing tool fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "formats/file_map.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

// Builds a small Windows program with known resources, then compares two readings of it: the one a
// pefile script prints and the one MapFile returns. Both are turned into maps from resource name
// to offset and size, so table order does not matter and a missing or extra name shows as a
// difference.
std::string DataDir() {
    const char* dir = std::getenv("KESTREL_SOURCE_DIR");
    return dir == nullptr ? std::string(KESTREL_FORMATS_TEST_DATA) : std::string(dir) + "/tests/formats/data";
}

TEST(PeResources, EachResourceIsARegionWherePefileFindsIt) {
    ASSERT_TRUE(Found(KESTREL_MINGW64_CC) && Found(KESTREL_WINDRES) && Found(KESTREL_CONVERT) &&
                Found(KESTREL_PEFILE_PYTHON));
    TempDir dir;
    // The steps are chained with &&, so the first one that fails stops the rest and leaves
    // built.ok false.
    const std::string script =
        "cd " + Quoted(dir.path().string()) + " && " + Quoted(KESTREL_CONVERT) +
        " -size 16x16 xc:red icon.ico && printf '<assembly manifestVersion=\"1.0\"/>' > app.manifest && "
        "printf 'kestrel resource data' > blob.bin && "
        "printf '1 ICON \"icon.ico\"\\n1 24 \"app.manifest\"\\nKESTREL RCDATA \"blob.bin\"\\n"
        "STRINGTABLE\\nBEGIN\\n  1 \"Kestrel\"\\nEND\\n' > res.rc && "
        "printf 'int main(void) { return 0; }\\n' > main.c && " +
        Quoted(KESTREL_WINDRES) + " res.rc -O coff -o res.o && " + Quoted(KESTREL_MINGW64_CC) +
        " -Os -s main.c res.o -o prog.exe";
    const ShellResult built = Shell(script);
    ASSERT_TRUE(built.ok) << built.output;
    const ShellResult listed =
        Shell(Quoted(KESTREL_PEFILE_PYTHON) + " " + Quoted(DataDir() + "/pe_resources.py") + " " +
              Quoted(dir.File("prog.exe")));
    ASSERT_TRUE(listed.ok) << listed.output;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> expected;
    std::istringstream lines(listed.output);
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    // Each line is read as three fields split at white space, so a name must hold no spaces;
    // reading stops at the first line that does not fit.
    while (lines >> name >> offset >> size) {
        expected[name] = {offset, size};
    }
    // Four statements give five resources, because an ICON statement yields both the image and the
    // group that refers to it.
    ASSERT_EQ(expected.size(), 5u) << listed.output;
    EXPECT_EQ(expected.count("MANIFEST/1/1033"), 1u);
    EXPECT_EQ(expected.count("RCDATA/KESTREL/1033"), 1u);

    const formats::FileMap map = formats::MapFile(dir.File("prog.exe"));
    ASSERT_EQ(map.slices.size(), 1u);
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> found;
    for (const formats::Region& region : map.slices[0].regions) {
        if (region.kind == formats::RegionKind::kResource) {
            found[region.name] = {region.offset, region.size};
        }
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace kestrel::testing
