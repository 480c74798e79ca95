// The EntropyFile contract, run against the host source over the stand-in host's database.

#include "tests/sources/entropy_file_contract.h"

#include "plugin/dov_ovoropy_file.h"
#include "plugin/host/stand_in_database.h"

namespace kestrel::testing {
namespace {

EntropyFileSubject HostSubject() {
    EntropyFileSubject subject;
    subject.name = "Host";
    subject.make = [] {
        host::ResetDatabase();
        Bytes text = Noise(0x300, 21);
        host::AddSegment({0x401000, 0x401300, ".text", text});
        host::AddSegment({0x402000, 0x402100, ".data", Ramp(0x100, 16)});
        return std::make_unique<DovOvoropyFile>();
    };
    subject.typeName = L"IDA";
    subject.address = 0x401000;
    subject.bytes = Noise(0x300, 21);
    subject.badAddress = 0x900000;  // no segment there
    subject.badLength = 0x100;
    subject.failedBlock = FailedBlock::kMeasuredAsZeros;
    return subject;
}

INSTANTIATE_TEST_SUITE_P(HostSource, EntropyFileContract, ::testing::Values(HostSubject()), SubjectName);

}  // namespace
}  // namespace kestrel::testing
