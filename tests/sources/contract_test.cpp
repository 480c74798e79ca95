// The EntropyFile contract, run against the three file sources.

#include "tests/sources/entropy_file_contract.h"

#include "sources/binary_entropy_file.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/pe_builder.h"

namespace kestrel::testing {
namespace {

// A source of type Source over file, whose good block is bytes at address.
template <typename Source>
EntropyFileSubject FileSubject(std::string name, std::wstring typeName, const Bytes& file,
                               std::uint32_t address, Bytes bytes, std::uint32_t badAddress,
                               std::uint32_t badLength) {
    EntropyFileSubject subject;
    subject.name = std::move(name);
    subject.make = [file] { return std::make_unique<Source>(FromBytes{}, file); };
    subject.typeName = std::move(typeName);
    subject.address = address;
    subject.bytes = std::move(bytes);
    subject.badAddress = badAddress;
    subject.badLength = badLength;
    return subject;
}

EntropyFileSubject RawSubject() {
    Bytes file = Repeat(0x400, 0xCC);
    PutBytes(file, 0x100, Noise(0x300));
    // The bad block runs 0x30 bytes past the end.
    return FileSubject<BinaryEntropyFile>("Raw", L"BIN", file, 0x100,
                                          Bytes(file.begin() + 0x100, file.begin() + 0x300), 0x3F0, 0x40);
}

EntropyFileSubject PeSubject() {
    const Bytes text = Noise(0x200, 7);
    const Bytes file = PeBuilder()
                           .ImageBase(0x400000)
                           .AddSection(".text", 0x1000, 0x200, 0x400)
                           .AddSection(".data", 0x2000, 0x100, 0x600)
                           .Write(0x400, text)
                           .Write(0x600, Noise(0x100, 9))
                           .Build();
    // The bad block lies in the headers, which no section maps.
    return FileSubject<PeEntropyFile>("Pe", L"PE", file, 0x401000, text, 0x400000, 0x100);
}

EntropyFileSubject ElfSubject() {
    const Bytes text = Noise(0x200, 11);
    ElfBuilder elf;
    elf.AddSection(".text", 0x8048100, 0x200, 0x100);
    elf.AddSection(".data", 0x8049300, 0x80, 0x300);
    const Bytes file = elf.Write(0x100, text).Write(0x300, Noise(0x80, 13)).Build();
    return FileSubject<ElfEntropyFile>("Elf", L"ELF", file, 0x8048100, text, 0x9000000, 0x100);
}

INSTANTIATE_TEST_SUITE_P(FileSources, EntropyFileContract,
                         ::testing::Values(RawSubject(), PeSubject(), ElfSubject()), SubjectName);

}  // namespace
}  // namespace kestrel::testing
