#pragma once

namespace kestrel {

// Whether the AVX2 kernels run (x86 with AVX2 and POPCNT); false on other machines and compilers, which take
// the scalar code, and wherever the environment variable KESTREL_KERNELS is "scalar" when the process first
// asks, so that the scalar paths can be run and tested on any machine.
bool HaveAvx2();

}  // namespace kestrel
