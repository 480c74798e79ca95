#pragma once

namespace kestrel {

// Whether this processor runs the AVX2 kernels (x86 with AVX2 and POPCNT); false on other machines and
// compilers, which take the scalar code.
bool HaveAvx2();

}  // namespace kestrel
