# Project-wide compile settings, applied to every target through kestrel_warnings.
option(KESTREL_BUILD_TESTS "Build the test suite" ON)
option(KESTREL_BUILD_BENCH "Build the benchmarks" ON)

add_library(kestrel_warnings INTERFACE)
target_compile_options(kestrel_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wconversion -Wnon-virtual-dtor -Wold-style-cast
    $<$<BOOL:${KESTREL_WERROR}>:-Werror>)

# The measure must keep its multiply and subtraction as separate roundings: no fused multiply-add, no
# fast-math, on every target (the plug-in and the tests included).
add_compile_options(-ffp-contract=off -fno-fast-math)

option(KESTREL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KESTREL_FUZZ "Build the libFuzzer targets fuzz_<name> (clang)" OFF)
option(KESTREL_SANITIZE_INTEGER
    "Check the bounded reader and the address translation for unintended wraps and conversions (clang)" OFF)
option(KESTREL_SANITIZE_THREAD "Build everything with ThreadSanitizer" OFF)
include(KestrelSanitizers)
