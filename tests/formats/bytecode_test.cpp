// Bytecode formats as real tools write them, held against those tools' own listings: a Java class that
// javac compiles at test time, against javap's reading of its constant pool, tables and methods; WebAssembly
// modules that wat2wasm assembles, against wasm-objdump's section headers; a DEX file that smali assembles,
// against dexdump's reading of its header. A missing tool fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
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

// No branches and no exception handlers, so that javac writes no StackMapTable and each Code attribute is
// its fixed fields and its bytecode only (with -g:none: no debugging attributes either).
constexpr const char* kJavaSource = R"(import java.util.function.Supplier;

public class Sample implements Runnable, Comparable<Sample> {
    private long count;
    protected double ratio;
    static String greeting;

    static {
        greeting = "kestrel";
    }

    public void run() {
        count = 1234567890123L;
        ratio = 2.5;
    }

    public int compareTo(Sample other) {
        return 0;
    }

    public static String make() {
        Supplier<String> supplier = () -> greeting + "!";
        return supplier.get();
    }
}
)";

// One method as javap shows it: its name, descriptor and the offset of its last instruction.
struct JavapMethod {
    std::string name;
    std::string descriptor;
    std::uint64_t lastInstruction = 0;
};

struct JavapReading {
    std::uint64_t poolBytes = 0;                  // the constant pool's entries, tags included
    std::map<std::string, std::uint64_t> counts;  // interfaces, fields, methods, attributes
    std::vector<JavapMethod> methods;
};

// The bytes of a Utf8 constant's modified UTF-8 as javap prints it (\uXXXX for what it escapes).
std::uint64_t Utf8Bytes(const std::string& text) {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\u") == 0 && i + 6 <= text.size()) {
            const unsigned long code = std::stoul(text.substr(i + 2, 4), nullptr, 16);
            bytes += code != 0 && code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
            i += 5;
        } else {
            ++bytes;
        }
    }
    return bytes;
}

JavapReading ParseJavap(const std::string& output, const std::string& className) {
    static const std::map<std::string, std::uint64_t> kEntryBytes = {
        {"Integer", 5},     {"Float", 5},         {"Long", 9},
        {"Double", 9},      {"Class", 3},         {"String", 3},
        {"Fieldref", 5},    {"Methodref", 5},     {"InterfaceMethodref", 5},
        {"NameAndType", 5}, {"MethodHandle", 4},  {"MethodType", 3},
        {"Dynamic", 5},     {"InvokeDynamic", 5}, {"Module", 3},
        {"Package", 3}};
    const std::regex constant(R"(^ *#\d+ = (\w+) *(.*)$)");
    const std::regex counts(R"(interfaces: (\d+), fields: (\d+), methods: (\d+), attributes: (\d+))");
    const std::regex method(R"(^  (?:[\w.$<>\[\], ]* )?([\w$]+)\(.*\);$)");
    const std::regex instruction(R"(^ +(\d+): \w+)");
    JavapReading reading;
    std::istringstream lines(output);
    std::string line;
    std::smatch match;
    JavapMethod* current = nullptr;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, counts)) {
            reading.counts = {{"interfaces", std::stoull(match[1])},
                              {"fields", std::stoull(match[2])},
                              {"methods", std::stoull(match[3])},
                              {"attributes", std::stoull(match[4])}};
        } else if (std::regex_match(line, match, constant)) {
            const std::string tag = match[1];
            std::string value = match[2];
            reading.poolBytes += tag == "Utf8" ? 3 + Utf8Bytes(value) : kEntryBytes.at(tag);
        } else if (line == "  static {};") {
            current = &reading.methods.emplace_back(JavapMethod{"<clinit>", "", 0});
        } else if (std::regex_match(line, match, method)) {
            const std::string name = match[1] == className ? "<init>" : std::string(match[1]);
            current = &reading.methods.emplace_back(JavapMethod{name, "", 0});
        } else if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            current = nullptr;  // a field
        } else if (current != nullptr && line.rfind("    descriptor: ", 0) == 0) {
            current->descriptor = line.substr(16);
        } else if (current != nullptr && std::regex_search(line, match, instruction)) {
            current->lastInstruction = std::stoull(match[1]);
        }
    }
    return reading;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A thin file of that format, read without a warning.
void ExpectFormat(const FileMap& map, SliceFormat format, const std::string& machine, Endian endian) {
    ASSERT_EQ(map.slices.size(), 1u);
    const formats::Slice& slice = map.slices[0];
    ASSERT_EQ(slice.format, format) << slice.reason;
    EXPECT_EQ(slice.machine, machine);
    EXPECT_EQ(slice.endian, endian);
    EXPECT_TRUE(slice.warnings.empty()) << slice.warnings[0];
}

TEST(JavaClass, TablesAndMethodsAreWhereJavapReadsThem) {
    ASSERT_TRUE(Found(KESTREL_JAVAC) && Found(KESTREL_JAVAP));
    TempDir dir;
    std::ofstream(dir.File("Sample.java")) << kJavaSource;
    const ShellResult built =
        Shell("cd " + Quoted(dir.path().string()) + " && " + Quoted(KESTREL_JAVAC) + " -g:none Sample.java");
    ASSERT_TRUE(built.ok) << built.output;
    const std::string path = dir.File("Sample.class");
    const ShellResult listed = Shell(Quoted(KESTREL_JAVAP) + " -v -p " + Quoted(path));
    ASSERT_TRUE(listed.ok) << listed.output;
    const JavapReading javap = ParseJavap(listed.output, "Sample");
    ASSERT_EQ(javap.counts.size(), 4u) << listed.output;
    ASSERT_EQ(javap.methods.size(), javap.counts.at("methods")) << listed.output;

    const std::vector<std::uint8_t> bytes = ReadAll(path);
    const FileMap map = formats::MapFile(path);
    ASSERT_NO_FATAL_FAILURE(ExpectFormat(map, SliceFormat::kJavaClass, "JVM", Endian::kBig));
    const formats::Slice& slice = map.slices[0];

    const Region* pool = Find(slice, RegionKind::kTable, "constant pool");
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->offset, 10u);
    EXPECT_EQ(pool->size, javap.poolBytes);
    const Region* declaration = Find(slice, RegionKind::kHeader, "class Sample");
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->offset, 10 + javap.poolBytes);
    const Region* interfaces = Find(slice, RegionKind::kTable, "interfaces");
    ASSERT_NE(interfaces, nullptr);
    EXPECT_EQ(interfaces->size, 2 + 2 * javap.counts.at("interfaces"));
    // Fields without a constant value carry no attributes: eight bytes each.
    const Region* fields = Find(slice, RegionKind::kTable, "fields");
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->size, 2 + 8 * javap.counts.at("fields"));
    const Region* methods = Find(slice, RegionKind::kTable, "methods");
    const Region* attributes = Find(slice, RegionKind::kTable, "attributes");
    ASSERT_NE(methods, nullptr);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->offset + attributes->size, bytes.size());

    // Each Code attribute: its 18 bytes of fields, then code_length bytes whose last is the return javap
    // lists last.
    for (const JavapMethod& method : javap.methods) {
        SCOPED_TRACE(method.name + method.descriptor);
        const Region* code = Find(slice, RegionKind::kSection, method.name + method.descriptor);
        ASSERT_NE(code, nullptr);
        EXPECT_GE(code->offset, methods->offset);
        EXPECT_LE(code->offset + code->size, methods->offset + methods->size);
        EXPECT_EQ(code->size, 18 + method.lastInstruction + 1);
        const ByteView file(bytes);
        EXPECT_EQ(file.U32(code->offset + 10, Endian::kBig), method.lastInstruction + 1);
        const std::uint8_t last = file.U8(code->offset + 14 + method.lastInstruction).value_or(0);
        EXPECT_TRUE(last == 0xAC || last == 0xB0 || last == 0xB1) << int{last};  // ireturn, areturn, return
    }
    for (const Region& region : slice.regions) {
        EXPECT_NE(region.kind, RegionKind::kGap) << region.offset;
        EXPECT_FALSE(region.truncated) << region.name;
    }

    // Bytes appended to the class are its overlay.
    std::vector<std::uint8_t> appended = bytes;
    appended.insert(appended.end(), 100, 0x5A);
    const FileMap grown = formats::MapBytes(appended);
    ASSERT_EQ(grown.slices[0].format, SliceFormat::kJavaClass);
    const Region& overlay = grown.slices[0].regions.back();
    EXPECT_EQ(overlay.kind, RegionKind::kOverlay);
    EXPECT_EQ(overlay.offset, bytes.size());
    EXPECT_EQ(overlay.size, 100u);
}

// Every section kind of version 1, a passive data segment (so a data count section) and a start function.
constexpr const char* kWat = R"((module
  (type $binary (func (param i32 i32) (result i32)))
  (import "env" "log" (func $log (param i32)))
  (import "env" "base" (global $base i32))
  (table 2 funcref)
  (memory 1)
  (global $counter (mut i32) (i32.const 0))
  (func $add (type $binary) (i32.add (local.get 0) (local.get 1)))
  (func $init
    (global.set $counter (i32.const 7))
    (call $log (global.get $counter))
    (memory.init 1 (i32.const 64) (i32.const 0) (i32.const 4))
    (data.drop 1))
  (start $init)
  (export "add" (func $add))
  (export "memory" (memory 0))
  (elem (i32.const 0) $add $init)
  (data (i32.const 16) "kestrel")
  (data "pass"))
)";

// A section as wasm-objdump -h lists it: the map's name for it, and where its contents end.
struct ObjdumpSection {
    std::string name;
    std::uint64_t end = 0;
};

std::vector<ObjdumpSection> ParseObjdump(const std::string& output) {
    static const std::map<std::string, std::string> kNames = {
        {"Type", "type"},     {"Import", "import"}, {"Function", "function"}, {"Table", "table"},
        {"Memory", "memory"}, {"Global", "global"}, {"Export", "export"},     {"Start", "start"},
        {"Elem", "element"},  {"Code", "code"},     {"Data", "data"},         {"DataCount", "data count"},
        {"Tag", "tag"}};
    const std::regex line(
        R"re(^ *(\w+) start=0x[0-9a-f]+ end=0x([0-9a-f]+) \(size=0x[0-9a-f]+\)(?: "([^"]*)")?)re");
    std::vector<ObjdumpSection> sections;
    std::istringstream lines(output);
    std::string text;
    std::smatch match;
    while (std::getline(lines, text)) {
        if (std::regex_search(text, match, line)) {
            const std::string name = match[1] == "Custom" ? std::string(match[3]) : kNames.at(match[1]);
            sections.push_back({name, std::stoull(match[2], nullptr, 16)});
        }
    }
    return sections;
}

TEST(WebAssembly, SectionsAreWhereWasmObjdumpReadsThem) {
    ASSERT_TRUE(Found(KESTREL_WAT2WASM) && Found(KESTREL_WASM_OBJDUMP));
    TempDir dir;
    std::ofstream(dir.File("module.wat")) << kWat;
    // Plain, and relocatable with names: custom sections "name", "linking" and "reloc.Code".
    for (const std::string options : {"", "-r --debug-names"}) {
        SCOPED_TRACE(options);
        const std::string path = dir.File("module.wasm");
        const ShellResult built = Shell(Quoted(KESTREL_WAT2WASM) + " " + options + " " +
                                        Quoted(dir.File("module.wat")) + " -o " + Quoted(path));
        ASSERT_TRUE(built.ok) << built.output;
        const ShellResult listed = Shell(Quoted(KESTREL_WASM_OBJDUMP) + " -h " + Quoted(path));
        ASSERT_TRUE(listed.ok) << listed.output;
        const std::vector<ObjdumpSection> expected = ParseObjdump(listed.output);
        ASSERT_GE(expected.size(), options.empty() ? 12u : 15u) << listed.output;

        const std::vector<std::uint8_t> bytes = ReadAll(path);
        const FileMap map = formats::MapFile(path);
        ASSERT_NO_FATAL_FAILURE(ExpectFormat(map, SliceFormat::kWasm, "WebAssembly", Endian::kLittle));
        const formats::Slice& slice = map.slices[0];
        ASSERT_EQ(slice.regions.size(), 1 + expected.size());
        EXPECT_EQ(slice.regions[0].kind, RegionKind::kHeader);
        EXPECT_EQ(slice.regions[0].size, 8u);
        // Each section from its id byte to the end of its contents, one after the other to the end of the
        // file.
        std::uint64_t at = 8;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Region& region = slice.regions[1 + i];
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(region.kind, RegionKind::kSection);
            EXPECT_EQ(region.name, expected[i].name);
            EXPECT_EQ(region.index, i);
            EXPECT_EQ(region.offset, at);
            EXPECT_EQ(region.offset + region.size, expected[i].end);
            at = expected[i].end;
        }
        EXPECT_EQ(at, bytes.size());
    }
}

constexpr const char* kSmali = R"(.class public LHello;
.super Ljava/lang/Object;
.implements Ljava/lang/Runnable;

.field private static greeting:Ljava/lang/String;

.method public constructor <init>()V
    .registers 1
    invoke-direct {p0}, Ljava/lang/Object;-><init>()V
    return-void
.end method

.method public run()V
    .registers 3
    sget-object v0, Ljava/lang/System;->out:Ljava/io/PrintStream;
    const-string v1, "kestrel"
    invoke-virtual {v0, v1}, Ljava/io/PrintStream;->println(Ljava/lang/String;)V
    return-void
.end method
)";

// The identifier tables of a DEX file, where dexdump's header says they are: each "X_ids_off" and
// "X_ids_size" times its entry's size, the class definitions and the data area; and the map list at the
// header's map_off, inside the data.
TEST(Dex, TablesAreWhereDexdumpReadsTheHeader) {
    ASSERT_TRUE(Found(KESTREL_JAVA) && Found(KESTREL_SMALI_JAR) && Found(KESTREL_DEXDUMP));
    TempDir dir;
    std::ofstream(dir.File("Hello.smali")) << kSmali;
    const std::string path = dir.File("classes.dex");
    const ShellResult built = Shell(Quoted(KESTREL_JAVA) + " -jar " + Quoted(KESTREL_SMALI_JAR) +
                                    " assemble -o " + Quoted(path) + " " + Quoted(dir.File("Hello.smali")));
    ASSERT_TRUE(built.ok) << built.output;
    const ShellResult listed = Shell(Quoted(KESTREL_DEXDUMP) + " -f " + Quoted(path));
    ASSERT_TRUE(listed.ok) << listed.output;
    std::map<std::string, std::uint64_t> header;
    const std::regex field(R"((\w+)\s+: (\d+))");
    for (auto it = std::sregex_iterator(listed.output.begin(), listed.output.end(), field);
         it != std::sregex_iterator(); ++it) {
        header.emplace((*it)[1], std::stoull((*it)[2]));
    }
    ASSERT_EQ(header.count("data_off"), 1u) << listed.output;

    const FileMap map = formats::MapFile(path);
    ASSERT_NO_FATAL_FAILURE(ExpectFormat(map, SliceFormat::kDex, "Dalvik", Endian::kLittle));
    std::map<std::string, Region> regions;
    for (const Region& region : map.slices[0].regions) {
        regions.emplace(region.name, region);
    }
    EXPECT_EQ(regions.at("DEX header").size, header.at("header_size"));
    EXPECT_EQ(map.size, header.at("file_size"));
    const struct {
        const char* name;
        const char* field;
        std::uint64_t entry;
    } tables[] = {{"string ids", "string_ids", 4},
                  {"type ids", "type_ids", 4},
                  {"proto ids", "proto_ids", 12},
                  {"field ids", "field_ids", 8},
                  {"method ids", "method_ids", 8},
                  {"class defs", "class_defs", 32},
                  {"data", "data", 1}};
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        ASSERT_EQ(regions.count(table.name), 1u);
        EXPECT_EQ(regions.at(table.name).offset, header.at(std::string(table.field) + "_off"));
        EXPECT_EQ(regions.at(table.name).size, header.at(std::string(table.field) + "_size") * table.entry);
    }
    EXPECT_EQ(regions.at("data").kind, RegionKind::kSegment);
    ASSERT_EQ(regions.count("map list"), 1u);
    EXPECT_GE(regions.at("map list").offset, header.at("data_off"));
    EXPECT_LE(regions.at("map list").offset + regions.at("map list").size,
              header.at("data_off") + header.at("data_size"));
}

}  // namespace
}  // namespace kestrel::testing
