// libFuzzer's entry point. One executable per harness: KESTREL_FUZZ_HARNESS names it at compile time.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"

namespace {

kestrel::fuzz::HarnessFunction HarnessOfThisTarget() {
    const kestrel::fuzz::Harness* harness = kestrel::fuzz::FindHarness(KESTREL_FUZZ_HARNESS);
    kestrel::fuzz::FuzzCheck(harness != nullptr, "the target's harness exists");
    return harness->run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kestrel::fuzz::HarnessFunction run = HarnessOfThisTarget();
    run({data, size});
    return 0;
}
