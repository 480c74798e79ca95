// Choosing and creating the source for a path: automatic detection from the first four bytes, or the mode
// forced on the command line; every object created goes into the caller's slot.

#include "sources/open_entropy_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/fake_file_access.h"
#include "tests/sources/pe_builder.h"

namespace kestrel::testing {
namespace {

// What a call leaves in the slot. kNothing means no object at all, which differs from an object
// that was created and then reported a failed status.
enum class Made { kNothing, kBinary, kPe, kElf };

// The kind comes from the dynamic type, not from the mode asked for. kBinary is the fallback for
// an object that is neither PE nor ELF, so a further source class would count as binary until it
// gets its own cast above that return.
Made KindOf(const EntropyFile* file) {
    if (file == nullptr) {
        return Made::kNothing;
    }
    if (dynamic_cast<const PeEntropyFile*>(file) != nullptr) {
        return Made::kPe;
    }
    if (dynamic_cast<const ElfEntropyFile*>(file) != nullptr) {
        return Made::kElf;
    }
    return Made::kBinary;
}

struct OpenCase {
    const char* name;
    Bytes file;
    LoadMode mode;
    Made made;             // what the slot holds afterwards
    // Not compared when made is kNothing, because there is then no object to ask; those rows just
    // carry kEntropyOk.
    EntropyStatus status;  // its status; the result is the object exactly when this is kEntropyOk
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.name;
}

class OpenEntropyFileCase : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenEntropyFileCase, CreatesTheSourceOfTheDetectedOrForcedKind) {
    const OpenCase& c = GetParam();
    FakeFileAccess access;
    access.Add("file", c.file);
    std::unique_ptr<EntropyFile> slot;
    EntropyFile* const result = OpenEntropyFile("file", c.mode, slot, access);
    // Must come before the status checks: a wrong kind ends the test here, so a null slot gets
    // past this line only when kNothing was expected.
    ASSERT_EQ(KindOf(slot.get()), c.made);
    if (slot == nullptr) {
        EXPECT_EQ(result, nullptr);
        return;
    }
    EXPECT_EQ(slot->status, c.status);
    // The slot owns the object and the result merely points to it. For AutoMzWithoutPe the slot
    // keeps a PE object with kEntropyFormatError while the result is null.
    EXPECT_EQ(result, c.status == kEntropyOk ? slot.get() : nullptr);
}

// These files are copied into kCases during dynamic initialization, which runs in order of
// definition within a source file, so they must stay above that table.
const Bytes kPe = PeBuilder().AddSection(".text", 0x1000, 0x10, 0x200).Write(0x200, Ramp(0x10)).Build();
const Bytes kElf = ElfBuilder().Build();
// The magic is intact, so detection still picks ELF; the class byte 2 is what the ELF source
// refuses.
const Bytes kElf64 = ElfBuilder().Class(2).Build();
const Bytes kDosProgram = PeBuilder().DosOnly().Build();

const OpenCase kCases[] = {
    {"Auto0Bytes", {}, kLoadAuto, Made::kNothing, kEntropyOk},
    {"Auto1Byte", {'M'}, kLoadAuto, Made::kNothing, kEntropyOk},
    {"Auto3Bytes", {0x7F, 'E', 'L'}, kLoadAuto, Made::kNothing, kEntropyOk},
    {"Binary0Bytes", {}, kLoadBinary, Made::kBinary, kEntropyOk},
    {"Binary3Bytes", {0x7F, 'E', 'L'}, kLoadBinary, Made::kBinary, kEntropyOk},
    {"AutoPe", kPe, kLoadAuto, Made::kPe, kEntropyOk},
    {"AutoMzWithoutPe", kDosProgram, kLoadAuto, Made::kPe, kEntropyFormatError},
    {"AutoMzIsEnough", {'M', 'Z', 0, 0}, kLoadAuto, Made::kPe, kEntropyFormatError},
    {"AutoMNotZ", {'M', 'z', 'P', 'E', 0, 0}, kLoadAuto, Made::kBinary, kEntropyOk},
    {"AutoElf", kElf, kLoadAuto, Made::kElf, kEntropyOk},
    {"AutoElf64", kElf64, kLoadAuto, Made::kElf, kEntropyFormatError},
    {"AutoElfMagicOnly", {0x7F, 'E', 'L', 'F'}, kLoadAuto, Made::kElf, kEntropyFormatError},
    {"AutoText", {'#', '!', '/', 'b', 'i', 'n'}, kLoadAuto, Made::kBinary, kEntropyOk},
    // Forced modes create their kind at once; the source's own signature test decides.
    {"BinaryOfAPe", kPe, kLoadBinary, Made::kBinary, kEntropyOk},
    {"BinaryOfAnElf64", kElf64, kLoadBinary, Made::kBinary, kEntropyOk},
    {"PeOfAnElf", kElf, kLoadPe, Made::kPe, kEntropyFormatError},
    {"PeOf1Byte", {'M'}, kLoadPe, Made::kPe, kEntropyFormatError},
    {"ElfOfAPe", kPe, kLoadElf, Made::kElf, kEntropyFormatError},
    {"ElfOfAnElf", kElf, kLoadElf, Made::kElf, kEntropyOk},
    {"OtherModeIsBinary", kPe, static_cast<LoadMode>(7), Made::kBinary, kEntropyOk},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which binds the name field of each row.
INSTANTIATE_TEST_SUITE_P(Modes, OpenEntropyFileCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OpenCase>& param) { return param.param.name; });

TEST(OpenEntropyFile, AMissingFileCreatesNothingInAutomaticModeOnly) {
    const FakeFileAccess access;
    std::unique_ptr<EntropyFile> slot;
    EXPECT_EQ(OpenEntropyFile("missing", kLoadAuto, slot, access), nullptr);
    EXPECT_EQ(slot, nullptr);
    for (const LoadMode mode : {kLoadBinary, kLoadPe, kLoadElf}) {
        // A fresh slot for each mode, so an object left by the previous mode can't satisfy the
        // null check.
        std::unique_ptr<EntropyFile> forced;
        EXPECT_EQ(OpenEntropyFile("missing", mode, forced, access), nullptr);
        ASSERT_NE(forced, nullptr);
        EXPECT_EQ(forced->status, kEntropyOpenError);
    }
}

TEST(OpenEntropyFile, ForcedModesDoNotLookAtTheFileFirst) {
    FakeFileAccess access;
    access.Add("file", kPe);
    std::unique_ptr<EntropyFile> slot;
    ASSERT_NE(OpenEntropyFile("file", kLoadPe, slot, access), nullptr);
    EXPECT_EQ(access.opens, 1);
    ASSERT_NE(OpenEntropyFile("file", kLoadAuto, slot, access), nullptr);
    // The counter is cumulative: 1 open from the forced call plus 2 from the automatic one. The
    // second call also receives a slot that is already filled.
    EXPECT_EQ(access.opens, 3);  // once to detect, once to load
}

TEST(DetectLoadMode, FirstFourBytesDecide) {
    struct Row {
        // Exactly four bytes, as no length is passed along. Files shorter than that are covered by
        // the Auto0Bytes to Auto3Bytes cases above.
        unsigned char head[4];
        LoadMode mode;
    };
    // Two bytes settle PE, whatever follows them, while ELF needs all four to match, including
    // case.
    const Row rows[] = {
        {{'M', 'Z', 0x90, 0}, kLoadPe},    {{'M', 'Z', 0x7F, 'E'}, kLoadPe},
        {{0x7F, 'E', 'L', 'F'}, kLoadElf}, {{0x7F, 'E', 'L', 'f'}, kLoadBinary},
        {{'Z', 'M', 0, 0}, kLoadBinary},   {{'M', 0, 0, 0}, kLoadBinary},
        {{0, 0, 0, 0}, kLoadBinary},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DetectLoadMode(row.head), row.mode) << row.head[0] << row.head[1];
    }
}

}  // namespace
}  // namespace kestrel::testing
