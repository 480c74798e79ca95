#include "core/cpu_features.h"

namespace kestrel {

bool HaveAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return have;
#else
    return false;
#endif
}

}  // namespace kestrel
