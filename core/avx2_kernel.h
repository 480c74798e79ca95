#pragma once

// What the AVX2 kernels share. KESTREL_HAVE_AVX2_KERNEL is defined where the compiler can build them; whether
// they run is HaveAvx2()'s answer on the machine.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KESTREL_HAVE_AVX2_KERNEL 1
#include <immintrin.h>

namespace kestrel {

// The highest of a vector's four doubles.
__attribute__((target("avx2"))) inline double HighestLane(__m256d values) {
    __m128d high = _mm_max_pd(_mm256_castpd256_pd128(values), _mm256_extractf128_pd(values, 1));
    high = _mm_max_sd(high, _mm_unpackhi_pd(high, high));
    return _mm_cvtsd_f64(high);
}

}  // namespace kestrel
#endif
