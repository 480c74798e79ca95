// A flash image booting through a FIT image, made by the real tools (make_fit_firmware.sh), read as users
// read it, in the JSON record: every byte of every raw map in exactly one region, each part and each
// structure inside one an embedded region where the tools put it, and the nested maps reaching the AArch64
// kernel inside the FIT, the program inside the squashfs root and the signer's certificate inside the
// signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "writers/json_record.h"

namespace kestrel::analysis {
namespace {

using Json = nlohmann::ordered_json;

std::string SourceDir() {
    const char* dir = std::getenv("KESTREL_SOURCE_DIR");
    return dir == nullptr ? std::string(KESTREL_SOURCE_DIR) : std::string(dir);
}

struct Part {
    std::string level;  // "part" or "inside"
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string format;
};

std::vector<Part> ReadLayout(const std::string& path) {
    std::vector<Part> parts;
    std::ifstream layout(path);
    Part part;
    while (layout >> part.level >> part.offset >> part.size && std::getline(layout >> std::ws, part.format)) {
        parts.push_back(part);
    }
    return parts;
}

// An embedded region met anywhere in the record: where it lies in the image (none once inside decoded bytes),
// its name and format, and what its own map's first slice is.
struct Found {
    std::optional<std::uint64_t> at;
    std::string name;
    std::string format;
    std::uint64_t size = 0;
    std::string holds;
    unsigned depth = 0;
};

std::string Text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Walks a map of the record: its raw slices tiled by their regions, its embedded regions collected, and the
// maps under them, whose "base" is the region's offset and whose offsets are the image's only while they are
// "embedded" ones.
void Walk(const Json& map, std::optional<std::uint64_t> at, unsigned depth, const std::string& where,
          std::vector<Found>& found) {
    for (const Json& slice : map["slices"]) {
        std::uint64_t next = slice["offset"];
        for (const Json& region : slice["regions"]) {
            const std::uint64_t offset = region["offset"];
            const std::uint64_t size = region["size"];
            if (slice["format"] == "raw" && size > 0) {
                EXPECT_EQ(offset, next) << where << ": a byte in no region or in two";
                next = offset + size;
            }
            if (region["kind"] != "embedded") {
                continue;
            }
            Found item{at ? std::optional(*at + offset) : std::nullopt,
                       Text(region["name"]),
                       Text(region["format"]),
                       size,
                       "",
                       depth};
            if (region.contains("map") && region["map"].is_object()) {
                const Json& inner = region["map"];
                EXPECT_EQ(inner["base"], offset) << where << " > " << item.name;
                if (!inner["slices"].empty()) {
                    item.holds =
                        Text(inner["slices"][0]["format"]) + " " + Text(inner["slices"][0]["machine"]);
                }
                const bool same = inner["offsets"] == "embedded";
                Walk(inner, same && at ? std::optional(*at + offset) : std::nullopt, depth + 1,
                     where + " > " + item.name, found);
            }
            found.push_back(item);
        }
        if (slice["format"] == "raw") {
            EXPECT_EQ(next, slice["offset"].get<std::uint64_t>() + slice["size"].get<std::uint64_t>())
                << where << ": the slice's last bytes are in no region";
        }
    }
}

const Found* At(const std::vector<Found>& found, std::uint64_t offset, const std::string& format) {
    for (const Found& item : found) {
        if (item.at == offset && item.format == format) {
            return &item;
        }
    }
    return nullptr;
}

TEST(FitFirmwareImage, EveryPartIsMappedWhereTheToolsPutItDownToItsPrograms) {
    testing::TempDir dir;
    const testing::ShellResult made =
        testing::Shell("sh " + testing::Quoted(SourceDir() + "/tests/embedded/make_fit_firmware.sh") + " " +
                       testing::Quoted(dir.path().string()));
    ASSERT_TRUE(made.ok) << made.output;
    const std::vector<Part> layout = ReadLayout(dir.File("layout"));
    ASSERT_EQ(layout.size(), 9u);
    const Json record = writers::JsonRecord(AnalyzeFile(dir.File("fit-firmware.bin")));
    ASSERT_EQ(record["status"], "ok");
    std::vector<Found> found;
    Walk(record, 0, 0, "the image", found);

    // The FIT image, the root and the signature at the top, each whole; the kernel's stream, the FIT's device
    // tree and the certificate inside them, at their offsets in the image.
    std::size_t named = 0;
    for (const Part& part : layout) {
        if (part.format == "code" || part.format == "padding") {
            continue;
        }
        ++named;
        const Found* item = At(found, part.offset, part.format);
        ASSERT_NE(item, nullptr) << part.format << " at " << part.offset;
        EXPECT_EQ(item->depth, part.level == "part" ? 0u : 1u) << part.format;
        EXPECT_EQ(item->size, part.size) << part.format;
    }
    // A root's file packed in a shared fragment is an empty region: it claims none of the image's bytes.
    std::size_t claiming = 0;
    for (const Found& item : found) {
        claiming += item.at.has_value() && item.size > 0;
    }
    EXPECT_EQ(claiming, named) << "nothing found in the image's own bytes that the tools did not put there";

    // The kernel, decoded from its stream inside the FIT, and the root's program are AArch64 ELF files.
    const Part& kernel = layout[6];
    ASSERT_EQ(kernel.format, "gzip");
    EXPECT_EQ(At(found, kernel.offset, "gzip")->holds, "ELF64 AArch64");
    bool program = false;
    for (const Found& item : found) {
        program = program || (item.name == "bin/init" && item.holds == "ELF64 AArch64");
    }
    EXPECT_TRUE(program) << "bin/init of the squashfs root, mapped as an AArch64 ELF";
}

// Runs, in dir, the commands that follow a squashfs root made by mksquashfs -comp COMPRESSION: root.sqfs,
// holding bin/init (an AArch64 program) and the files the setup commands put in root/; and maps the file
// named, walking its record.
std::vector<Found> MapRoot(const testing::TempDir& dir, const std::string& setup,
                           const std::string& compression, const std::string& then, const std::string& mapped,
                           Json& record) {
    const testing::ShellResult made = testing::Shell(
        "cd " + testing::Quoted(dir.path().string()) +
        " && mkdir -p root/bin && printf 'void _start(void) { for (;;) { } }\\n' > init.c"
        " && clang-14 --target=aarch64-linux-gnu -nostdlib -static -fuse-ld=lld -o root/bin/init init.c" +
        setup + " && mksquashfs root root.sqfs -noappend -quiet -nopad -comp " + compression +
        " -all-root > /dev/null" + then);
    EXPECT_TRUE(made.ok) << made.output;
    record = writers::JsonRecord(AnalyzeFile(dir.File(mapped)));
    std::vector<Found> found;
    Walk(record, 0, 0, mapped, found);
    return found;
}

// A UBI image is a run of erase blocks, each starting with its own header: its map holds the volume's
// contents (here a squashfs root), not its own later blocks as UBI images inside it.
TEST(UbiImage, ItsLaterEraseBlocksArePartsOfItNotImagesInside) {
    testing::TempDir dir;
    Json record;
    const std::vector<Found> found = MapRoot(
        dir, "", "xz",
        " && printf '[rootfs]\\nmode=ubi\\nimage=root.sqfs\\nvol_id=0\\nvol_type=static\\nvol_name=rootfs\\n'"
        " > ubi.cfg && ubinize -o root.ubi -m 2048 -p 128KiB -s 2048 ubi.cfg",
        "root.ubi", record);
    std::vector<std::string> formats;
    bool program = false;
    for (const Found& item : found) {
        if (item.at.has_value() && item.size > 0) {
            formats.push_back(item.format);
        }
        program = program || (item.name == "bin/init" && item.holds == "ELF64 AArch64");
    }
    // The image, from its first block to its last, and the root in its volume: nothing more.
    std::sort(formats.begin(), formats.end());
    EXPECT_EQ(formats, (std::vector<std::string>{"UBI", "squashfs"}));
    EXPECT_TRUE(program);
}

// An LZO root (mksquashfs -comp lzo), which Debian's libsquashfs does not decode itself: its files, in blocks
// and in a fragment, are decoded and mapped like any other root's; a block made hostile is a warning, not a
// read past its bytes.
TEST(LzoRoot, ItsFilesAreDecodedAndMapped) {
    testing::TempDir dir;
    Json record;
    const std::vector<Found> found = MapRoot(dir, " && head -c 300000 /dev/zero | tr '\\000' 'k' > root/big",
                                             "lzo", "", "root.sqfs", record);
    std::map<std::string, std::string> holds;
    for (const Found& item : found) {
        holds[item.name] = item.holds;
    }
    EXPECT_EQ(holds["bin/init"], "ELF64 AArch64");
    EXPECT_EQ(holds["big"], "raw ");
    const Json& root = record["slices"][0]["regions"][0]["map"];
    EXPECT_TRUE(root["warnings"].empty()) << root["warnings"];

    // Bytes of its first data blocks changed: the map still stands.
    testing::Bytes bytes = testing::ReadBytes(dir.File("root.sqfs"));
    ASSERT_GT(bytes.size(), 200u);
    for (std::size_t i = 120; i < 200; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bytes[i] * 7 + 1);
    }
    const Json hostile = writers::JsonRecord(AnalyzeBytes(bytes));
    EXPECT_EQ(hostile["status"], "ok");
}

}  // namespace
}  // namespace kestrel::analysis
